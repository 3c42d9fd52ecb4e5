"""The release checks (start-up notice and menu choice 4) and the failure paths of the update
download, through the real manager, its release server reached by name through a proxy."""

import io
import os
import pty
import re
import select
import subprocess
import termios
import time
import unittest
import zipfile

from harness import (
    APPLIER,
    LAUNCHER,
    closed_port,
    on_suite_wine_server,
    MENU,
    STARTUP_HEAD,
    UNDER_WINE,
    UNSIGNED_NOTE,
    VERSION,
    ManagerTestCase,
    error,
    from_native,
    heading,
    info,
    success,
    warning,
)
from servers import (
    OMIT,
    RELEASES_HOST,
    RELEASES_PATH,
    UPDATE_HOST,
    UPDATE_PATH,
    UPDATE_URL,
    HttpsServer,
    LoopbackNetwork,
    release_document,
    test_ca,
)

CHECKING = info("Checking for updates...")
QUESTION = "Install now? (y/n): "


def new_release(shown, signed=False):
    """The menu check's report of another release, by a build with an update key or without."""
    return (
        info(f"New version available: {shown}")
        + info(f"SpaceDock URL: {UPDATE_URL}")
        + ("" if signed else warning(UNSIGNED_NOTE))
    )


def error_line(message_pattern):
    """A regular expression for one error line whose message matches the pattern."""
    return re.escape(error("@")).replace("@", message_pattern)


def release_zip():
    """The same bytes at every call: the members' times are fixed, not the clock's."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        for name, text in (("Ferrowind/Ferrowind", "new manager"), ("Ferrowind/readme.txt", "notes")):
            archive.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6)), text)
    return data.getvalue()


class NetworkTestCase(ManagerTestCase):
    def setUp(self):
        super().setUp()
        self.net = LoopbackNetwork(self)

    def publish(self, tag):
        self.net.https.route(RELEASES_PATH, release_document(tag))

    def run_menu(self, stdin):
        """Runs the manager; returns (status, output after the start-up lines)."""
        return self.start(stdin, env=self.net.env())


class ReleaseCheck(NetworkTestCase):
    def test_current_release_is_silent_at_start_up_and_offers_nothing(self):
        self.publish(VERSION)
        status, rest = self.run_menu("4\nq\n")
        self.assertEqual(status, 0)
        self.assertEqual(
            rest, MENU + CHECKING + info(f"Already at latest version ({VERSION})") + MENU
        )
        self.assertEqual(self.net.https.requests_for(UPDATE_PATH), [])

    def test_other_releases_are_announced_and_offered(self):
        # (published tag, shown version): only exact equality with our version is current, and
        # every leading "v" goes from the shown version.
        cases = [
            ("v0.1.7", "0.1.7"),
            ("0.1.6a", "0.1.6a"),
            ("V0.1.6a", "V0.1.6a"),
            ("vv0.1.8", "0.1.8"),
            ("v0.1.6a ", "0.1.6a "),
            ("v0.1.5", "0.1.5"),
        ]
        for tag, shown in cases:
            with self.subTest(tag=tag):
                self.publish(tag)
                status, rest = self.run_menu("4\nn\nq\n")
                self.assertEqual(status, 0)
                self.assertEqual(
                    rest,
                    heading(f"New Ferrowind Version Available: {tag}")
                    + MENU
                    + CHECKING
                    + new_release(shown)
                    + QUESTION
                    + MENU,
                )
        self.assertEqual(self.net.https.requests_for(UPDATE_PATH), [])

    def test_any_answer_but_y_declines(self):
        self.publish("v0.1.7")
        status, rest = self.run_menu("4\nyes\n4\n\nq\n")
        self.assertEqual(status, 0)
        offer = CHECKING + new_release("0.1.7") + QUESTION
        self.assertEqual(
            rest, heading("New Ferrowind Version Available: v0.1.7") + MENU + (offer + MENU) * 2
        )
        self.assertEqual(self.net.https.requests_for(UPDATE_PATH), [])

    def test_release_without_a_tag(self):
        for body in (release_document(OMIT), release_document(None), release_document("")):
            with self.subTest(body=body):
                self.net.https.route(RELEASES_PATH, body)
                status, rest = self.run_menu("4\nq\n")
                self.assertEqual(status, 0)
                self.assertEqual(
                    rest,
                    error("Unable to get latest update information.")
                    + MENU
                    + CHECKING
                    + error("Could not determine latest release version from GitHub.")
                    + MENU,
                )

    def test_failures_name_their_reason(self):
        # (route answer, reason): the start-up prints the reason alone, the menu check after
        # "Update check failed: ".
        cases = [
            ((500, {}, b"oops"), "HTTP status 500 Internal Server Error"),
            ((404, {}, b"{}"), "HTTP status 404 Not Found"),
            ((200, {}, b'["v0.1.7"]'), "release document is not a JSON object"),
            ((200, {}, b"<html>busy</html>"), None),
        ]
        for answer, reason in cases:
            with self.subTest(answer=answer):
                self.net.https.route(RELEASES_PATH, answer[2], answer[0], answer[1])
                status, rest = self.run_menu("4\nq\n")
                self.assertEqual(status, 0)
                if reason is None:
                    pattern = "release document is not JSON: [^\n\x1b]+"
                else:
                    pattern = re.escape(reason)
                self.assertRegex(
                    rest,
                    "^"
                    + error_line(pattern)
                    + re.escape(MENU + CHECKING)
                    + error_line("Update check failed: " + pattern)
                    + re.escape(MENU)
                    + "$",
                )

    def test_redirects_are_followed(self):
        self.net.https.redirect(RELEASES_PATH, "/moved/latest", 302)
        self.net.https.redirect("/moved/latest", "https://mods.example.test/final", 301)
        self.net.https.route("/final", release_document("v0.1.7"))
        status, rest = self.run_menu("4\nn\nq\n")
        self.assertEqual(status, 0)
        self.assertEqual(
            rest,
            heading("New Ferrowind Version Available: v0.1.7")
            + MENU
            + CHECKING
            + new_release("0.1.7")
            + QUESTION
            + MENU,
        )
        self.assertEqual(len(self.net.https.requests_for("/final")), 2)

    def test_release_request_goes_by_name_with_the_clients_user_agent(self):
        self.publish(VERSION)
        status, rest = self.run_menu("4\nq\n")
        self.assertEqual(status, 0)
        requests = self.net.https.requests_for(RELEASES_PATH)
        self.assertEqual(len(requests), 2)
        for request in requests:
            self.assertEqual(request.method, "GET")
            self.assertEqual(request.host, RELEASES_HOST)
            self.assertTrue(request.headers["User-Agent"].startswith("curl/"), request.headers)
        self.assertIn(f"{RELEASES_HOST}:443", self.net.proxy.connects)

    def test_certificate_from_another_ca_is_refused(self):
        impostor = HttpsServer(test_ca("impostor"))
        self.addCleanup(impostor.close)
        impostor.route(RELEASES_PATH, release_document("v0.1.7"))
        self.net.proxy.tunnel(RELEASES_HOST, impostor)
        status, rest = self.run_menu("4\nq\n")
        self.assertEqual(status, 0)
        # Schannel (Windows) words it "CertGetCertificateChain trust error ...".
        reason = "[^\n\x1b]*(?i:certificate)[^\n\x1b]*"
        self.assertRegex(
            rest,
            "^"
            + error_line(reason)
            + re.escape(MENU + CHECKING)
            + error_line("Update check failed: " + reason)
            + re.escape(MENU)
            + "$",
        )
        self.assertEqual(impostor.requests, [])
        # Schannel (Windows) judges the chain once the handshake is done and then just closes
        # the connection: the server sees no failed handshake there.
        if not UNDER_WINE:
            self.assertEqual(len(impostor.wait_for_tls_failures(2)), 2)

    def test_unreachable_server(self):
        # The harness's own proxy setting: a closed port.
        status, rest = self.start_offline("4\nq\n")
        self.assertEqual(status, 0)
        self.assertRegex(
            rest,
            "^" + re.escape(MENU + CHECKING) + error_line("Update check failed: [^\n\x1b]+")
            + re.escape(MENU) + "$",
        )


class ConditionalRequests(NetworkTestCase):
    """The release check keeps the last document with its ETag beside the settings file and asks
    whether it changed; GitHub's request limit holds back the start-up check until its time."""

    ETAG = '"r17"'

    def serve_with_etag(self, tag="v0.1.7"):
        def answer(request):
            if request.headers.get("If-None-Match") == self.ETAG:
                return 304, {"ETag": self.ETAG}, b""
            return 200, {"ETag": self.ETAG}, release_document(tag)

        self.net.https.route(RELEASES_PATH, answer)

    def sent_etags(self):
        return [r.headers.get("If-None-Match") for r in self.net.https.requests_for(RELEASES_PATH)]

    def test_an_unchanged_release_is_answered_from_the_kept_document(self):
        self.serve_with_etag()
        notice = heading("New Ferrowind Version Available: v0.1.7")
        for _ in range(2):
            self.assertEqual(self.run_menu("q\n"), (0, notice + MENU))
        self.assertEqual(self.sent_etags(), [None, self.ETAG])
        # The menu's check asks the same way and reports from the kept document.
        status, rest = self.run_menu("4\nn\nq\n")
        self.assertEqual(rest, notice + MENU + CHECKING + new_release("0.1.7") + QUESTION + MENU)
        self.assertEqual(self.sent_etags(), [None, self.ETAG, self.ETAG, self.ETAG])

    def test_a_missing_or_damaged_cache_means_asking_afresh(self):
        self.serve_with_etag()
        self.assertEqual(self.run_menu("q\n")[0], 0)
        cache = self.world.app / "release-check.toml"
        self.assertTrue(cache.is_file())
        for damage in (b"ETag = ", b'ETag = "\\"r17\\""\nDocument = 5\n', b'Odd = "x"\n', None):
            with self.subTest(damage=damage):
                if damage is None:
                    cache.unlink()
                else:
                    cache.write_bytes(damage)
                before = len(self.sent_etags())
                status, rest = self.run_menu("q\n")
                self.assertEqual(rest, heading("New Ferrowind Version Available: v0.1.7") + MENU)
                self.assertEqual(self.sent_etags()[before:], [None])

    def limit_line(self, at):
        return ("GitHub's request limit is reached; the next release check can go through at "
                + time.strftime("%Y-%m-%d %H:%M", time.localtime(at)))

    def test_the_request_limit_holds_back_the_start_up_check_but_not_the_menus(self):
        reset = int(time.time()) + 3600
        # (status, headers): each says the limit is reached, until `reset`.
        cases = [
            (403, {"X-RateLimit-Remaining": "0", "X-RateLimit-Reset": str(reset)}),
            (429, {"Retry-After": str(reset - int(time.time()))}),
        ]
        for status_code, headers in cases:
            with self.subTest(status=status_code):
                (self.world.app / "release-check.toml").unlink(missing_ok=True)
                self.net.https.requests.clear()
                self.net.https.route(RELEASES_PATH, b'{"message": "rate limit"}', status_code,
                                     headers)
                # Retry-After counts from the answer: the minute may turn meanwhile.
                lines = "|".join(re.escape(self.limit_line(at)) for at in (reset - 5, reset + 5))
                status, rest = self.run_menu("q\n")
                self.assertRegex(rest, "^" + error_line(f"(?:{lines})") + re.escape(MENU) + "$")
                self.assertEqual(len(self.net.https.requests_for(RELEASES_PATH)), 1)
                # The next start sends nothing and says so again; choice 4 always asks.
                status, rest = self.run_menu("4\nq\n")
                self.assertRegex(
                    rest,
                    "^" + error_line(f"(?:{lines})") + re.escape(MENU + CHECKING)
                    + error_line(f"Update check failed: (?:{lines})") + re.escape(MENU) + "$",
                )
                self.assertEqual(len(self.net.https.requests_for(RELEASES_PATH)), 2)

    def test_while_the_limit_holds_the_kept_document_gives_the_notice(self):
        self.serve_with_etag()
        self.assertEqual(self.run_menu("q\n")[0], 0)
        reset = int(time.time()) + 3600
        self.net.https.route(RELEASES_PATH, b"{}", 403,
                             {"X-RateLimit-Remaining": "0", "X-RateLimit-Reset": str(reset)})
        self.assertEqual(self.run_menu("q\n"), (0, error(self.limit_line(reset)) + MENU))
        self.assertEqual(
            self.run_menu("q\n"), (0, heading("New Ferrowind Version Available: v0.1.7") + MENU)
        )
        self.assertEqual(self.sent_etags(), [None, self.ETAG])


INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


@unittest.skipUnless(UNDER_WINE, "the Windows Internet settings")
class WindowsProxySettings(NetworkTestCase):
    """Without a proxy variable the Windows build takes the proxy of the user's Internet
    settings; a proxy variable still wins."""

    def reg(self, *args, check=True):
        subprocess.run(LAUNCHER + ["reg", *args], env=on_suite_wine_server(os.environ),
                       check=check, capture_output=True, timeout=120)

    def setUp(self):
        super().setUp()
        # The Wine prefix is the whole suite's: the values go again when the test ends.
        for name in ("ProxyEnable", "ProxyServer", "ProxyOverride"):
            self.addCleanup(self.reg, "delete", INTERNET_SETTINGS, "/v", name, "/f", check=False)

    def set_internet_settings(self, server, bypass):
        self.reg("add", INTERNET_SETTINGS, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f")
        self.reg("add", INTERNET_SETTINGS, "/v", "ProxyServer", "/t", "REG_SZ", "/d", server, "/f")
        self.reg("add", INTERNET_SETTINGS, "/v", "ProxyOverride", "/t", "REG_SZ", "/d", bypass,
                 "/f")

    def test_the_proxy_of_the_internet_settings_carries_the_release_check(self):
        self.publish("v0.1.7")
        # (Wine's WinINet gives only the http entry of a per-scheme list: the unit tests cover
        # those lists.)
        self.set_internet_settings(f"127.0.0.1:{self.net.proxy.port}", "<local>;*.example.invalid")
        status, rest = self.start("q\n", env=self.world.env(https_proxy=None))
        self.assertEqual((status, rest),
                         (0, heading("New Ferrowind Version Available: v0.1.7") + MENU))
        self.assertEqual(self.net.proxy.connects, [f"{RELEASES_HOST}:443"])

        # A proxy variable wins over the settings: here one that leads nowhere.
        self.net.proxy.connects.clear()
        status, rest = self.start_offline("q\n",
                                          env=self.world.env(https_proxy=f"http://127.0.0.1:{closed_port()}"))
        self.assertEqual((status, rest), (0, MENU))
        self.assertEqual(self.net.proxy.connects, [])


class UpdateDownloadFailures(NetworkTestCase):
    """install_update up to the hand-off: every failure is an error line and the menu returns."""

    OFFER = (
        heading("New Ferrowind Version Available: v0.1.7")
        + MENU
        + CHECKING
        + new_release("0.1.7")
        + QUESTION
        + info("Downloading update...")
    )

    def setUp(self):
        super().setUp()
        self.publish("v0.1.7")
        self.world.update_temp.mkdir(mode=0o700, exist_ok=True)
        self.archive = self.world.update_temp / "ferrowind_update.zip"
        self.extract = self.world.update_temp / "ferrowind_update_extract"

    def test_failed_download_leaves_an_earlier_archive(self):
        self.archive.write_bytes(b"earlier archive")
        status, rest = self.run_menu("4\ny\nq\n")
        self.assertEqual(status, 0)
        self.assertEqual(
            rest, self.OFFER + error("Failed to download update: HTTP status 404 Not Found") + MENU
        )
        self.assertEqual(self.archive.read_bytes(), b"earlier archive")
        self.assertFalse(self.extract.exists())
        self.assertEqual(len(self.net.https.requests_for(UPDATE_PATH)), 1)

    def test_body_that_is_not_a_zip_archive(self):
        self.net.https.route(UPDATE_PATH, b"<html>not an archive</html>")
        status, rest = self.run_menu("4\ny\nq\n")
        self.assertEqual(status, 0)
        self.assertRegex(
            rest,
            "^"
            + re.escape(self.OFFER + info("Download complete. Extracting update..."))
            + error_line("Failed to extract update: [^\n\x1b]+")
            + re.escape(MENU)
            + "$",
        )
        self.assertEqual(self.archive.read_bytes(), b"<html>not an archive</html>")

    def test_missing_applier_after_unpacking_over_a_stale_extract_folder(self):
        body = release_zip()
        # SpaceDock's download link answers with a redirect to the file's own address.
        self.net.https.redirect(UPDATE_PATH, "https://mods.example.test/files/ferrowind.zip")
        self.net.https.route("/files/ferrowind.zip", body)
        (self.world.app / APPLIER).unlink()
        (self.extract / "old" / "deep").mkdir(parents=True)
        (self.extract / "old" / "deep" / "stale.txt").write_text("stale")
        (self.extract / "stale.txt").write_text("stale")
        self.archive.write_bytes(b"earlier archive")

        status, rest = self.run_menu("4\ny\nq\n")
        self.assertEqual(status, 0)
        self.assertEqual(
            rest,
            self.OFFER
            + info("Download complete. Extracting update...")
            + success("Update extracted.")
            + error(f"{APPLIER} not found.")
            + MENU,
        )
        self.assertEqual(self.archive.read_bytes(), body)
        files = sorted(
            str(path.relative_to(self.extract)) for path in self.extract.rglob("*") if path.is_file()
        )
        self.assertEqual(files, ["Ferrowind/Ferrowind", "Ferrowind/readme.txt"])
        download = self.net.https.requests_for(UPDATE_PATH)
        self.assertEqual(len(download), 1)
        self.assertEqual(download[0].host, UPDATE_HOST)
        self.assertTrue(download[0].headers["User-Agent"].startswith("curl/"))

    @unittest.skipIf(UNDER_WINE, "POSIX permission bits")
    def test_applier_that_cannot_be_started(self):
        self.net.https.route(UPDATE_PATH, release_zip())
        (self.world.app / APPLIER).chmod(0o644)
        status, rest = self.run_menu("4\ny\nq\n")
        self.assertEqual(status, 0)
        self.assertRegex(
            rest,
            "^"
            + re.escape(
                self.OFFER
                + info("Download complete. Extracting update...")
                + success("Update extracted.")
                + info("Starting updater...")
            )
            + error_line("Failed to start updater: [^\n\x1b]+")
            + re.escape(MENU)
            + "$",
        )


@unittest.skipIf(UNDER_WINE, "needs a POSIX pseudo-terminal")
class DownloadProgress(NetworkTestCase):
    def run_on_terminal(self, stdin):
        """Runs the manager with its standard output on a pseudo-terminal; returns the text."""
        main, secondary = pty.openpty()
        # The terminal's own line-end translation stays off, so the bytes are the program's.
        attributes = termios.tcgetattr(secondary)
        attributes[1] &= ~termios.OPOST
        termios.tcsetattr(secondary, termios.TCSANOW, attributes)
        process = subprocess.Popen(
            LAUNCHER + [str(self.world.manager)],
            stdin=subprocess.PIPE,
            stdout=secondary,
            stderr=subprocess.DEVNULL,
            env=self.net.env(),
            cwd=self.world.app,
        )
        os.close(secondary)
        process.stdin.write(stdin.encode())
        process.stdin.close()
        output = b""
        while True:
            ready, _, _ = select.select([main], [], [], 30)
            if not ready:
                process.kill()
                break
            try:
                chunk = os.read(main, 65536)
            except OSError:  # the terminal is gone once the program has ended
                break
            if not chunk:
                break
            output += chunk
        os.close(main)
        process.wait(timeout=30)
        return from_native(output)

    def test_progress_line_only_on_a_terminal_and_wiped_before_the_next_line(self):
        self.publish("v0.1.7")
        body = release_zip() + b"\0" * 300000  # trailing bytes do not disturb a ZIP reader
        self.net.https.route(UPDATE_PATH, body)
        (self.world.app / APPLIER).unlink()
        text = self.run_on_terminal("4\ny\nq\n")
        self.assertTrue(text.startswith(STARTUP_HEAD), repr(text))
        self.assertIn(info("Downloading update..."), text, repr(text))
        start = text.index(info("Downloading update...")) + len(info("Downloading update..."))
        end = text.index(info("Download complete. Extracting update..."))
        progress = text[start:end]
        draws = re.findall(r"\r(  Downloading\.\.\. [^\r]*)", progress)
        self.assertTrue(draws, repr(progress))
        size = f"{len(body) / 1024:.1f} KiB"
        last = draws[-1].rstrip(" ")
        self.assertEqual(last, f"  Downloading... {size} of {size} (100%)")
        # Before the next status line the last drawing is blanked out and the cursor is back at
        # the start of the line.
        self.assertTrue(progress.endswith("\r" + " " * len(last) + "\r"), repr(progress[-200:]))

        # Without a terminal the same download prints nothing between the two lines.
        status, rest = self.run_menu("4\ny\nq\n")
        self.assertIn(info("Downloading update...") + info("Download complete. Extracting update..."),
                      rest)


if __name__ == "__main__":
    unittest.main()
