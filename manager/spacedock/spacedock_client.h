// Asking SpaceDock: its address (a build setting) and the User-Agent that names Ferrowind, the
// game's id looked up by its name, and one function per question the manager asks of its JSON
// API. Every answer is bounded in size and time and read strictly (spacedock_answers.h); a
// failure's reason says what went wrong without naming SpaceDock, which the caller's error line
// does. Requests that do not depend on each other go out side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/spacedock/spacedock_answers.h"
#include "platform/https.h"
#include "platform/result.h"

namespace ferrowind {

// The game whose mods Ferrowind manages, by its name on SpaceDock.
inline constexpr std::string_view GAME_NAME = "Kitten Space Agency";

// The largest JSON answer accepted: a listing page of 500 mods with all their versions.
inline constexpr std::uint64_t MAX_SPACEDOCK_ANSWER_BYTES = 16 * platform::MIB;

// How many requests go out side by side at most.
inline constexpr std::size_t MAX_PARALLEL_REQUESTS = 8;

// One conversation with SpaceDock: the TLS settings, the address and, once asked, the game's id.
struct SpaceDock {
  const platform::TlsSettings& tls;
  std::string address;  // without a final "/"
  std::optional<std::int64_t> game_id = std::nullopt;
};

// A conversation with the SpaceDock of the build settings.
SpaceDock spacedock(const platform::TlsSettings& tls);

// "Ferrowind/<version>", the User-Agent of every request to SpaceDock.
std::string spacedock_user_agent();

// The request for `url` as every SpaceDock request is made: the User-Agent, the time-outs and,
// for JSON answers, the size limit (archives get the download's own).
platform::HttpRequest spacedock_request(std::string url);

// The game's id, asked of /api/games once per conversation.
platform::Result<std::int64_t> find_game_id(SpaceDock& spacedock);

// The mod with that id, whatever its game; an id SpaceDock does not know fails ("it has no mod
// with the id 12 (HTTP status 404 Not Found)").
platform::Result<SpaceDockMod> fetch_mod(SpaceDock& spacedock, std::int64_t id);

// The mods with those ids, asked side by side, in the order given; nullopt for an id SpaceDock
// does not know (its answer is 404). Fails with the first other failure.
platform::Result<std::vector<std::optional<SpaceDockMod>>> fetch_mods(
    SpaceDock& spacedock, const std::vector<std::int64_t>& ids);

// Every mod of the game that SpaceDock lists (/api/browse, 500 to a page; the pages after the
// first are asked side by side), each once.
platform::Result<std::vector<SpaceDockMod>> browse_game_mods(SpaceDock& spacedock);

// The game's mods that SpaceDock's search finds for `text` (name, description, author), in its
// order; at most MAX_SEARCH_PAGES pages of 30. `more` is set when a further page may hold more.
struct SearchResult {
  std::vector<SpaceDockMod> mods;
  bool more = false;
};
inline constexpr int MAX_SEARCH_PAGES = 4;
platform::Result<SearchResult> search_game_mods(SpaceDock& spacedock, std::string_view text);

// The game's mods whose name is `name` in any letter case (`exact`), and the others whose names
// hold it (`similar`), from /api/typeahead/mod.
struct NamedMods {
  std::vector<SpaceDockMod> exact;
  std::vector<SpaceDockMod> similar;
};
platform::Result<NamedMods> find_mods_named(SpaceDock& spacedock, std::string_view name);

// Whether two mod names are the same to the manager: equal in any letter case.
bool same_mod_name(std::string_view one, std::string_view other);

// The https address a version's archive is downloaded from: SpaceDock's address and the
// version's download path, with what may not stand in a URL percent-encoded.
std::string download_url(const SpaceDock& spacedock, const SpaceDockVersion& version);

// `text` percent-encoded for a URL's query: everything but letters, digits and "-._~".
std::string query_encoded(std::string_view text);

}  // namespace ferrowind
