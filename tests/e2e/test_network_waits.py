"""The network never holds the player up: the start-up release check runs beside the menu, and
its notice comes above the first menu shown after its answer, once; quitting does not wait for
it. Talked with as it runs, through pipes."""

import socket
import threading
import time

from harness import MANAGER, MENU, STARTUP_HEAD, ManagerTestCase, error, from_native, heading
from servers import RELEASES_PATH, LoopbackNetwork, release_document

INVALID = error("Invalid choice.")
PROMPT = "Choose an option: "


class Blackhole:
    """A loopback port that accepts connections and never answers on them."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}"
        self.held = []
        self.closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closed:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(connection)

    def close(self):
        self.closed = True
        self.listener.close()
        for connection in self.held:
            connection.close()


class Conversation:
    """A running manager: what it printed so far, read by a thread, and its standard input."""

    def __init__(self, test, env):
        self.process = test.world.popen(MANAGER, env=env)
        test.addCleanup(self.close)
        self.started = time.monotonic()
        self.output = b""
        self.taken = 0
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            chunk = self.process.stdout.read1(65536)
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def until_prompt(self, timeout=60):
        """The text printed since the last call, up to and with the next menu prompt."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                end = self.output.find(PROMPT.encode(), self.taken)
                if end >= 0:
                    end += len(PROMPT)
                    text = from_native(self.output[self.taken:end])
                    self.taken = end
                    return text
            time.sleep(0.01)
        raise AssertionError(f"no menu prompt came: {self.output[self.taken:]!r}")

    def say(self, line):
        self.process.stdin.write(line.encode("utf-8") + b"\n")
        self.process.stdin.flush()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)
        self.process.stdin.close()
        self.process.stdout.close()


class StartupCheckBesideTheMenu(ManagerTestCase):
    def test_a_server_that_never_answers_holds_nothing_up(self):
        blackhole = Blackhole()
        self.addCleanup(blackhole.close)
        talk = Conversation(self, self.world.env(https_proxy=blackhole.url))
        first = talk.until_prompt()
        shown_after = time.monotonic() - talk.started
        self.assertEqual(first, STARTUP_HEAD + MENU)
        # Before, the menu came once the connection had timed out.
        self.assertLess(shown_after, 8)
        talk.say("x")
        self.assertEqual(talk.until_prompt(), INVALID + MENU)
        # Connecting gives up after 15 s; its error line comes above the next menu, once.
        time.sleep(max(0, talk.started + 18 - time.monotonic()))
        talk.say("x")
        self.assertEqual(talk.until_prompt(), INVALID + error("no connection within 15 s") + MENU)
        talk.say("x")
        self.assertEqual(talk.until_prompt(), INVALID + MENU)
        talk.say("q")
        self.assertEqual(talk.process.wait(timeout=20), 0)

    def test_quitting_does_not_wait_for_the_check(self):
        blackhole = Blackhole()
        self.addCleanup(blackhole.close)
        talk = Conversation(self, self.world.env(https_proxy=blackhole.url))
        self.assertEqual(talk.until_prompt(), STARTUP_HEAD + MENU)
        talk.say("q")
        self.assertEqual(talk.process.wait(timeout=20), 0)
        self.assertLess(time.monotonic() - talk.started, 10, "waited for the connection's time-out")

    def test_a_slow_answer_comes_above_the_next_menu(self):
        net = LoopbackNetwork(self)
        answered = threading.Event()

        def slow(request):
            time.sleep(3)
            answered.set()
            return 200, {}, release_document("v0.1.7")

        net.https.route(RELEASES_PATH, slow)
        talk = Conversation(self, net.env())
        self.assertEqual(talk.until_prompt(), STARTUP_HEAD + MENU)
        self.assertFalse(answered.is_set(), "the first menu waited for the answer")
        self.assertTrue(answered.wait(30))
        time.sleep(2)  # for the answer to travel and be read
        talk.say("x")
        self.assertEqual(
            talk.until_prompt(), INVALID + heading("New Ferrowind Version Available: v0.1.7") + MENU
        )
        talk.say("x")
        self.assertEqual(talk.until_prompt(), INVALID + MENU)
        talk.say("q")
        self.assertEqual(talk.process.wait(timeout=20), 0)
        self.assertEqual(len(net.https.requests_for(RELEASES_PATH)), 1)


if __name__ == "__main__":
    import unittest

    unittest.main()
