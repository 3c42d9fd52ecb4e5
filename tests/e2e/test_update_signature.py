"""Signed updates through the real manager built with the tests' update key: a release is
unpacked and handed to Swapwick only when its minisign signature (the release document's
.minisig asset) is the key's signature of the downloaded archive and names the release's
version. Every other case is one error line; nothing is unpacked or started, the menu comes back
and an earlier archive stays as it was. The whole signed round trip, and the unsigned build's,
are in test_update_roundtrip."""

import os
import time

from harness import (
    APPLIER,
    MENU,
    OTHER_KEY_ID,
    TEST_KEY_ID,
    error,
    heading,
    info,
    sign,
    success,
    write_recorder,
)
from servers import RELEASES_PATH, UPDATE_PATH, release_document
from servers import _stream as stream_answer
from test_update_check import CHECKING, QUESTION, NetworkTestCase, new_release, release_zip

SIGNATURE_NAME = "Ferrowind-0.1.7-windows-x86_64.zip.minisig"
SIGNATURE_PATH = f"/ferrowind/ferrowind/releases/download/v0.1.7/{SIGNATURE_NAME}"
SIGNATURE_URL = f"https://github.com{SIGNATURE_PATH}"


def signed_release_document(tag="v0.1.7"):
    """The release document with the signature among its assets, beside the archive itself."""
    return release_document(
        tag,
        [
            ("Ferrowind-0.1.7-windows-x86_64.zip", "https://github.com/files/archive.zip"),
            (SIGNATURE_NAME, SIGNATURE_URL),
        ],
    )


def with_line(signature, index, line):
    """The signature file's bytes with line `index` (from 0) replaced."""
    lines = signature.split(b"\n")
    lines[index] = line
    return b"\n".join(lines)


def wait_for(path):
    """Whether the file at `path` appears within 10 seconds."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not path.exists():
        time.sleep(0.05)
    return path.exists()


class SignedUpdate(NetworkTestCase):
    OFFER = (
        heading("New Ferrowind Version Available: v0.1.7")
        + MENU
        + CHECKING
        + new_release("0.1.7", signed=True)
        + QUESTION
        + info("Downloading update...")
    )

    def setUp(self):
        super().setUp()
        self.world.use_manager("test-key")
        self.world.update_temp.mkdir(mode=0o700, exist_ok=True)
        self.archive = self.world.update_temp / "ferrowind_update.zip"
        self.extract = self.world.update_temp / "ferrowind_update_extract"
        # A Swapwick that only notes that it was started.
        self.started = self.world.root / "swapwick-started.txt"
        write_recorder(self.world.app / APPLIER, self.started, "started\n")
        self.release = release_zip()

    def attempt(self, signature, archive=None, document=None):
        """Publishes v0.1.7 with `signature` (bytes or a route handler; None: 404) at its asset and
        `archive` (default: the release) at the download link, with an earlier archive in the
        temporary folder, and answers menu choice 4 with y. Returns the output after the
        start-up lines."""
        self.archive.write_bytes(b"earlier archive")
        if self.started.exists():
            self.started.unlink()
        self.net.https.route(RELEASES_PATH, document or signed_release_document())
        self.net.https.route(UPDATE_PATH, self.release if archive is None else archive)
        if signature is None:
            self.net.https.route(SIGNATURE_PATH, b"Not Found", 404)
        else:
            self.net.https.route(SIGNATURE_PATH, signature)
        status, rest = self.run_menu("4\ny\nq\n")
        self.assertEqual(status, 0)
        return rest

    def assert_refused(self, rest, reason):
        self.assertEqual(rest, self.OFFER + error("Update refused: " + reason) + MENU)
        self.assertEqual(self.archive.read_bytes(), b"earlier archive")
        self.assertFalse(self.extract.exists())
        self.assertEqual(os.listdir(self.world.update_temp), ["ferrowind_update.zip"])
        self.assertFalse(self.started.exists())

    def test_a_good_signature_lets_the_update_through(self):
        rest = self.attempt(sign(self.release))
        self.assertEqual(
            rest,
            self.OFFER
            + success("Update signature verified.")
            + info("Download complete. Extracting update...")
            + success("Update extracted.")
            + info("Starting updater..."),
        )
        self.assertEqual(self.archive.read_bytes(), self.release)
        self.assertTrue((self.extract / "Ferrowind" / "readme.txt").is_file())
        self.assertTrue(wait_for(self.started))
        requests = self.net.https.requests_for(SIGNATURE_PATH)
        self.assertEqual([(r.host, r.method) for r in requests], [("github.com", "GET")])

    def test_bad_signatures_are_refused(self):
        good = sign(self.release)
        changed = bytearray(self.release)
        changed[len(changed) // 2] ^= 1
        other_version = "timestamp:1767225600\tfile:Ferrowind-0.1.5-windows-x86_64.zip\thashed"
        # A good signature whose untrusted comment makes the file one byte longer than 4 KiB.
        comment = good.split(b"\n")[0]
        padded = with_line(good, 0, comment + b"x" * (4097 - len(good)))
        self.assertEqual(len(padded), 4097)
        cases = [
            ("another key", sign(self.release, key="other"), None,
             f"signed by another key (key id {OTHER_KEY_ID}, not {TEST_KEY_ID})"),
            ("archive changed after signing", good, bytes(changed),
             "the signature does not match the archive"),
            ("another version", sign(self.release, comment=other_version), None,
             f'the signature is for another version: its trusted comment "{other_version}" does '
             "not name 0.1.7"),
            ("trusted comment changed", with_line(good, 2, b"trusted comment: Ferrowind v0.1.7"),
             None, "the trusted comment's signature does not match"),
            ("legacy form", sign(self.release, legacy=True), None,
             "the signature is in minisign's legacy form (Ed), which is not accepted; only "
             "prehashed signatures (ED) are"),
            ("malformed", with_line(good, 1, good.split(b"\n")[1][:-4]), None,
             "malformed signature: the signature line is not base64 of 74 bytes"),
            ("not a signature", b"<html>Not Found</html>", None,
             "malformed signature: the signature file has 1 line, not 4"),
            ("over-long", padded, None,
             "could not download its signature: the server announced 4097 bytes, more than the "
             "4 KiB allowed"),
            ("over-long, length not announced", lambda request: stream_answer(request, size=5000),
             None, "could not download its signature: the answer is larger than the 4 KiB allowed"),
            ("signature missing", None, None,
             "could not download its signature: HTTP status 404 Not Found"),
        ]
        for label, signature, archive, reason in cases:
            with self.subTest(label):
                self.assert_refused(self.attempt(signature, archive), reason)

    def test_a_release_without_exactly_one_signature_is_not_downloaded(self):
        good = sign(self.release)
        archive_only = [("Ferrowind-0.1.7-windows-x86_64.zip", "https://github.com/files/a.zip"),
                        ("Ferrowind.minisig.txt", SIGNATURE_URL)]
        cases = [
            (release_document("v0.1.7"), "the release has no signature (an asset named *.minisig)"),
            (release_document("v0.1.7", archive_only),
             "the release has no signature (an asset named *.minisig)"),
            (release_document("v0.1.7", [(SIGNATURE_NAME, SIGNATURE_URL),
                                         ("Ferrowind-0.1.7-linux.zip.minisig", SIGNATURE_URL)]),
             "the release has 2 signatures (assets named *.minisig) instead of one"),
        ]
        for document, reason in cases:
            with self.subTest(reason):
                self.assert_refused(self.attempt(good, document=document), reason)
        self.assertEqual(self.net.https.requests_for(SIGNATURE_PATH), [])
        self.assertEqual(self.net.https.requests_for(UPDATE_PATH), [])
