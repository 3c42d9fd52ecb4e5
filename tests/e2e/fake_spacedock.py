"""A fake SpaceDock for the end-to-end tests and the benchmarks: the parts of its public JSON API
that Ferrowind asks for, served from mods the test adds, on a loopback HTTPS server that the
programs reach as "spacedock.info" through the proxy of servers.py.

    net = LoopbackNetwork(self)
    dock = FakeSpaceDock(net.https)
    mod = dock.add_mod("Compendium", [("0.9.10", archive_bytes)], author="Purrline")
    dock.add_mod("Other game's mod", [...], game_id=OTHER_GAME_ID)
    dock.answer("/api/browse", 503, "<html>down</html>")      # one fixed answer for a path
    dock.count("/api/browse")                                 # requests of that path so far

Served (queries as SpaceDock reads them):
    /api/games                       the games, Kitten Space Agency among them (GAME_ID)
    /api/browse?game_id&count&page   a game's mods, `count` to a page, in order of creation
    /api/search/mod?query&page       30 a page, every game; "game:<id>" in the query keeps to one;
                                     the other words must all appear in the name, the author or
                                     the short description (any letter case)
    /api/typeahead/mod?game_id&query names holding the query (any letter case), one game
    /api/mod/<id>                    one mod, or 404 {"error": true, "reason": ...}
    <version's download_path>        a 302 to https://mods.example.test/files/<id>/<version>.zip,
                                     which serves the version's archive (another host, as
                                     SpaceDock's file server is)

A mod is a dict in SpaceDock's own shape (id, name, author, short_description, downloads,
game_id, default_version_id, url, versions newest first with id, friendly_version,
game_version, download_path, created, changelog); tests may change it in place. `delay` makes
every answer wait that many seconds, as a distant server would.
"""

import json
import threading
import time
import urllib.parse

GAME_ID = 22409
GAME_NAME = "Kitten Space Agency"
OTHER_GAME_ID = 3102
FILE_HOST = "mods.example.test"
SEARCH_PAGE = 30


class FakeSpaceDock:
    def __init__(self, server, delay=0.0):
        self.server = server
        self.delay = delay
        self.mods = {}
        self.archives = {}
        self.fixed = {}
        self._next_mod = 4000
        self._next_version = 8000
        self._stop = threading.Event()
        for path in ("/api/games", "/api/browse", "/api/search/mod", "/api/typeahead/mod"):
            server.route(path, self._handle)

    def close(self):
        """Ends the answers that stall."""
        self._stop.set()

    # ------------------------------------------------------------------ content

    def add_mod(self, name, versions, author="Purrline", summary="", game_id=GAME_ID,
                default=None, downloads=100, mod_id=None):
        """Adds a mod; `versions` are (friendly_version, archive bytes[, game_version]) newest
        first; `default` is the friendly version of the default version (the newest by
        default). Returns the mod's dict."""
        if mod_id is None:
            self._next_mod += 1
            mod_id = self._next_mod
        mod = {
            "id": mod_id, "name": name, "game": GAME_NAME if game_id == GAME_ID else "Other",
            "game_id": game_id, "author": author, "shared_authors": [],
            "short_description": summary, "description": "**" + name + "**",
            "downloads": downloads, "followers": 1, "license": "MIT",
            "url": f"/mod/{mod_id}/{urllib.parse.quote(name)}", "versions": [],
        }
        self.mods[mod_id] = mod
        self.server.route(f"/api/mod/{mod_id}", self._handle)
        for version in reversed(versions):
            self.add_version(mod, *version)
        if default is not None:
            mod["default_version_id"] = self.version(mod, default)["id"]
        return mod

    def add_version(self, mod, friendly, archive, game_version="2026.8.5.5168"):
        """Puts a new version at the top of the mod's list and makes it the default."""
        self._next_version += 1
        quoted = urllib.parse.quote(mod["name"])
        version = {
            "id": self._next_version, "friendly_version": friendly, "game_version": game_version,
            "download_path": f"/mod/{mod['id']}/{quoted}/download/{urllib.parse.quote(friendly)}",
            "created": "2026-08-01T10:00:00", "changelog": "", "downloads": 1,
        }
        mod["versions"].insert(0, version)
        mod["default_version_id"] = version["id"]
        self.archives[(mod["id"], friendly)] = archive
        self.server.route(urllib.parse.unquote(version["download_path"]), self._handle)
        self.server.route(version["download_path"], self._handle)
        self.server.route(self.file_path(mod, friendly), self._handle)
        return version

    def version(self, mod, friendly):
        return next(v for v in mod["versions"] if v["friendly_version"] == friendly)

    def file_path(self, mod, friendly):
        return f"/files/{mod['id']}/{urllib.parse.quote(friendly)}.zip"

    def answer(self, path, status, body=b"", headers=None):
        """Answers every request of `path` (without its query) with this, whatever it asks;
        `body` may be a handler(request) that writes the answer itself (see stall)."""
        self.fixed[path] = (status, dict(headers or {"Content-Type": "text/html"}), body)
        if path not in self.server.routes:
            self.server.route(path, self._handle)

    def stall(self, request):
        """A handler for answer(): headers and half a document, then nothing until the test ends
        (at most a minute)."""
        handler = request.handler
        handler.send_response(200)
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Content-Length", "1000")
        handler.end_headers()
        handler.wfile.write(b'{"total": 1, "result": [')
        handler.wfile.flush()
        self._stop.wait(60)
        handler.close_connection = True

    def count(self, path):
        return len(self.server.requests_for(path))

    # ------------------------------------------------------------------ answers

    def _handle(self, request):
        if self.delay:
            time.sleep(self.delay)
        parts = urllib.parse.urlsplit(request.path)
        path = parts.path
        query = {k: v[-1] for k, v in urllib.parse.parse_qs(parts.query).items()}
        if path in self.fixed:
            status, headers, body = self.fixed[path]
            if callable(body):
                return body(request)
            return status, headers, body
        if path == "/api/games":
            return self._json([{"id": 1, "name": "Kerbal Space Program", "short": "kerbal"},
                               {"id": GAME_ID, "name": GAME_NAME, "short": "ksa"},
                               {"id": OTHER_GAME_ID, "name": "Other Game", "short": "other"}])
        if path == "/api/browse":
            return self._browse(query)
        if path == "/api/search/mod":
            return self._search(query)
        if path == "/api/typeahead/mod":
            wanted = query.get("query", "").lower()
            game = int(query.get("game_id", "0") or 0)
            return self._json([m for m in self.mods.values()
                               if m["game_id"] == game and wanted in m["name"].lower()])
        if path.startswith("/api/mod/"):
            mod = self.mods.get(int(path.rsplit("/", 1)[1]))
            if mod is None:
                return self._json({"error": True, "reason": "Mod not found."}, 404)
            return self._json(mod)
        for (mod_id, friendly), archive in self.archives.items():
            mod = self.mods[mod_id]
            if path == self.file_path(mod, friendly):
                return 200, {"Content-Type": "application/zip"}, archive
            download = self.version(mod, friendly)["download_path"]
            if path in (download, urllib.parse.unquote(download)):
                location = f"https://{FILE_HOST}{self.file_path(mod, friendly)}"
                return 302, {"Location": location}, b""
        return 404, {"Content-Type": "text/html"}, b"<html>Not Found</html>"

    def _json(self, document, status=200):
        return status, {"Content-Type": "application/json"}, json.dumps(document).encode("utf-8")

    def _browse(self, query):
        game = int(query.get("game_id", "0") or 0)
        count = max(1, min(500, int(query.get("count", "30"))))
        page = max(1, int(query.get("page", "1")))
        mods = sorted((m for m in self.mods.values() if m["game_id"] == game),
                      key=lambda m: m["id"])
        pages = max(1, -(-len(mods) // count))
        result = mods[(page - 1) * count:page * count]
        return self._json({"total": len(mods), "count": count, "pages": pages, "page": page,
                           "result": result})

    def _search(self, query):
        words = query.get("query", "").split()
        page = max(1, int(query.get("page", "1")))
        games = [int(w[5:]) for w in words if w.startswith("game:") and w[5:].isdigit()]
        terms = [w.lower() for w in words if not w.startswith("game:")]

        def matches(mod):
            text = " ".join((mod["name"], mod["author"], mod["short_description"])).lower()
            return all(term in text for term in terms) and (not games or mod["game_id"] in games)

        found = [m for m in sorted(self.mods.values(), key=lambda m: m["id"]) if matches(m)]
        return self._json(found[(page - 1) * SEARCH_PAGE:page * SEARCH_PAGE])
