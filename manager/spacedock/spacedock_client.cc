// SpaceDock's API over platform::http_get. Independent requests are handed to a few threads at
// once, each with its own connection, so that asking for many pages or mods costs about one
// round trip instead of one per request; the answers are read on the caller's thread.
#include "manager/spacedock/spacedock_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_set>
#include <utility>

#include "manager/build_settings.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// A JSON answer is small: a server that sends nothing for this long is stuck.
constexpr std::chrono::seconds ANSWER_STALL_TIMEOUT{15};
constexpr std::chrono::seconds CONNECT_TIMEOUT{15};

// The listing's page size and how many pages are read at most.
constexpr int BROWSE_PAGE_SIZE = 500;
constexpr std::int64_t MAX_BROWSE_PAGES = 40;
// SpaceDock's search answers 30 mods a page.
constexpr std::size_t SEARCH_PAGE_SIZE = 30;

platform::Result<std::string> get_answer(const SpaceDock& spacedock, const std::string& resource) {
  return platform::http_get(spacedock.tls, spacedock_request(spacedock.address + resource));
}

// GETs every resource, at most MAX_PARALLEL_REQUESTS at once; the answers in the order given.
std::vector<platform::Result<std::string>> get_answers(const SpaceDock& spacedock,
                                                       const std::vector<std::string>& resources) {
  std::vector<platform::Result<std::string>> answers(resources.size(),
                                                     platform::Failure{"not asked"});
  if (resources.empty()) return answers;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < resources.size(); i = next++) {
      try {
        answers[i] = get_answer(spacedock, resources[i]);
      } catch (const std::exception& failure) {
        answers[i] = platform::Failure{failure.what()};  // never past a thread's end
      }
    }
  };
  const std::size_t helpers = std::min(resources.size(), MAX_PARALLEL_REQUESTS) - 1;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones there and this one do the rest
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  return answers;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string percent_encoded(std::string_view text, std::string_view also_kept) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte) || also_kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
    }
  }
  return out;
}

// SpaceDock answers an id it does not know with 404 (and a reason of its own, not kept).
bool is_not_found(const std::string& reason) {
  return reason.starts_with("HTTP status 404");
}

// The answer for the mod `id`, which must be that mod.
platform::Result<SpaceDockMod> read_asked_mod(std::string_view answer, std::int64_t id) {
  auto mod = parse_mod(answer);
  if (mod && mod->id != id) {
    return platform::Failure{"it answered with the mod " + std::to_string(mod->id) +
                             " when asked for " + std::to_string(id)};
  }
  return mod;
}

std::string browse_resource(std::int64_t game, std::int64_t page) {
  return "/api/browse?game_id=" + std::to_string(game) +
         "&count=" + std::to_string(BROWSE_PAGE_SIZE) + "&page=" + std::to_string(page) +
         "&orderby=created&order=asc";
}

}  // namespace

SpaceDock spacedock(const platform::TlsSettings& tls) {
  std::string address(SPACEDOCK_ADDRESS);
  while (address.ends_with("/")) address.pop_back();
  return SpaceDock{tls, std::move(address)};
}

std::string spacedock_user_agent() {
  std::string_view version = FERROWIND_VERSION;
  if (version.starts_with("v")) version.remove_prefix(1);
  return "Ferrowind/" + std::string(version);
}

platform::HttpRequest spacedock_request(std::string url) {
  platform::HttpRequest request;
  request.url = std::move(url);
  request.user_agent = spacedock_user_agent();
  request.connect_timeout = CONNECT_TIMEOUT;
  request.stall_timeout = ANSWER_STALL_TIMEOUT;
  request.max_body_bytes = MAX_SPACEDOCK_ANSWER_BYTES;
  return request;
}

platform::Result<std::int64_t> find_game_id(SpaceDock& spacedock) {
  if (spacedock.game_id) return *spacedock.game_id;
  auto answer = get_answer(spacedock, "/api/games");
  if (!answer) return platform::Failure{answer.reason()};
  auto id = parse_game_id(*answer, GAME_NAME);
  if (!id) return platform::Failure{id.reason()};
  spacedock.game_id = *id;
  return *id;
}

platform::Result<SpaceDockMod> fetch_mod(SpaceDock& spacedock, std::int64_t id) {
  auto answer = get_answer(spacedock, "/api/mod/" + std::to_string(id));
  if (!answer) {
    if (is_not_found(answer.reason())) {
      return platform::Failure{"it has no mod with the id " + std::to_string(id) + " (" +
                               answer.reason() + ")"};
    }
    return platform::Failure{answer.reason()};
  }
  return read_asked_mod(*answer, id);
}

platform::Result<std::vector<std::optional<SpaceDockMod>>> fetch_mods(
    SpaceDock& spacedock, const std::vector<std::int64_t>& ids) {
  std::vector<std::string> resources;
  for (const std::int64_t id : ids) resources.push_back("/api/mod/" + std::to_string(id));
  auto answers = get_answers(spacedock, resources);
  std::vector<std::optional<SpaceDockMod>> mods;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!answers[i] && is_not_found(answers[i].reason())) {
      mods.emplace_back();
      continue;
    }
    if (!answers[i]) return platform::Failure{answers[i].reason()};
    auto mod = read_asked_mod(*answers[i], ids[i]);
    if (!mod) return platform::Failure{mod.reason()};
    mods.emplace_back(std::move(*mod));
  }
  return mods;
}

platform::Result<std::vector<SpaceDockMod>> browse_game_mods(SpaceDock& spacedock) {
  auto game = find_game_id(spacedock);
  if (!game) return platform::Failure{game.reason()};
  auto first = get_answer(spacedock, browse_resource(*game, 1));
  if (!first) return platform::Failure{first.reason()};
  auto page = parse_browse_page(*first);
  if (!page) return platform::Failure{page.reason()};
  if (page->pages > MAX_BROWSE_PAGES) {
    return platform::Failure{"its listing has " + std::to_string(page->pages) +
                             " pages, more than the " + std::to_string(MAX_BROWSE_PAGES) +
                             " Ferrowind reads"};
  }
  std::vector<std::string> rest;
  for (std::int64_t number = 2; number <= page->pages; ++number) {
    rest.push_back(browse_resource(*game, number));
  }
  std::vector<SpaceDockMod> mods = std::move(page->mods);
  auto answers = get_answers(spacedock, rest);
  for (auto& answer : answers) {
    if (!answer) return platform::Failure{answer.reason()};
    auto next = parse_browse_page(*answer);
    if (!next) return platform::Failure{next.reason()};
    for (SpaceDockMod& mod : next->mods) mods.push_back(std::move(mod));
  }
  // A mod added or removed while the pages were asked for may shift one from page to page.
  std::unordered_set<std::int64_t> seen;
  std::erase_if(mods, [&](const SpaceDockMod& mod) {
    return mod.game_id != *game || !seen.insert(mod.id).second;
  });
  return mods;
}

platform::Result<SearchResult> search_game_mods(SpaceDock& spacedock, std::string_view text) {
  auto game = find_game_id(spacedock);
  if (!game) return platform::Failure{game.reason()};
  // The search covers every game; "game:<id>" in its text keeps to one, and the answers are
  // held to it all the same.
  const std::string query = query_encoded(std::string(text) + " game:" + std::to_string(*game));
  SearchResult result;
  std::unordered_set<std::int64_t> seen;
  for (int page = 1; page <= MAX_SEARCH_PAGES; ++page) {
    auto answer =
        get_answer(spacedock, "/api/search/mod?query=" + query + "&page=" + std::to_string(page));
    if (!answer) return platform::Failure{answer.reason()};
    auto mods = parse_mod_list(*answer);
    if (!mods) return platform::Failure{mods.reason()};
    for (SpaceDockMod& mod : *mods) {
      if (mod.game_id == *game && seen.insert(mod.id).second) result.mods.push_back(std::move(mod));
    }
    if (mods->size() < SEARCH_PAGE_SIZE) return result;
  }
  result.more = true;
  return result;
}

platform::Result<NamedMods> find_mods_named(SpaceDock& spacedock, std::string_view name) {
  auto game = find_game_id(spacedock);
  if (!game) return platform::Failure{game.reason()};
  auto answer = get_answer(spacedock, "/api/typeahead/mod?game_id=" + std::to_string(*game) +
                                          "&query=" + query_encoded(name));
  if (!answer) return platform::Failure{answer.reason()};
  auto mods = parse_mod_list(*answer);
  if (!mods) return platform::Failure{mods.reason()};
  NamedMods named;
  for (SpaceDockMod& mod : *mods) {
    if (mod.game_id != *game) continue;
    (same_mod_name(mod.name, name) ? named.exact : named.similar).push_back(std::move(mod));
  }
  return named;
}

bool same_mod_name(std::string_view one, std::string_view other) {
  return platform::to_lower(one) == platform::to_lower(other);
}

std::string download_url(const SpaceDock& spacedock, const SpaceDockVersion& version) {
  // What SpaceDock already encoded stays as it is; spaces, quotes and bytes beyond ASCII do not.
  return spacedock.address + percent_encoded(version.download_path, "/%:@!$&'()*+,;=");
}

std::string query_encoded(std::string_view text) {
  return percent_encoded(text, "");
}

}  // namespace ferrowind
