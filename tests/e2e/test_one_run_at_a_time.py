"""Two runs from one program folder: the second that would change files waits until the first
has ended, so that it cannot take the first one's install in progress for a killed run's and
undo it. Runs that only read go on at once."""

import subprocess
import tempfile
import time
import unittest

from harness import (LAUNCHER, UNDER_WINE, ManagerTestCase, from_native, info, native_path,
                     on_suite_wine_server)


class OneRunAtATimeTest(ManagerTestCase):
    def start_manager(self, args=()):
        """Starts the manager with its input open; returns the process and its output file."""
        env = on_suite_wine_server(self.world.env()) if UNDER_WINE else self.world.env()
        output = tempfile.TemporaryFile()
        self.addCleanup(output.close)
        process = subprocess.Popen(LAUNCHER + [str(self.world.manager), *args],
                                   stdin=subprocess.PIPE, stdout=output,
                                   stderr=subprocess.DEVNULL, env=env, cwd=self.world.app)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process, output

    @staticmethod
    def text(output):
        output.seek(0)
        return from_native(output.read())

    def wait_for(self, output, text, seconds=60):
        deadline = time.monotonic() + seconds
        while text not in self.text(output):
            self.assertLess(time.monotonic(), deadline, f"never printed {text!r}")
            time.sleep(0.05)

    def menu_open(self):
        first, first_output = self.start_manager()
        self.wait_for(first_output, "Initialization complete.")
        return first

    def waiting_message(self):
        return (f"Another Ferrowind or Swapwick is running from {native_path(self.world.app)}; "
                "waiting for it to end...")

    def test_a_run_that_changes_files_waits_for_the_first_to_end(self):
        # What each run says once it goes on.
        cases = (((), b"q\n", "Initialization complete."),
                 (("remove", "Nothing"), b"", "Game path not set."))
        for args, answers, then in cases:
            with self.subTest(args=args):
                first = self.menu_open()
                second, second_output = self.start_manager(args)
                second.stdin.write(answers)
                second.stdin.close()

                # The menu's info line, a command's plain line.
                waiting = info(self.waiting_message()) if not args else self.waiting_message()
                self.wait_for(second_output, waiting)
                time.sleep(1)
                self.assertIsNone(second.poll(), "the second run went on while the first ran")

                first.stdin.write(b"q\n")
                first.stdin.close()
                self.assertEqual(first.wait(timeout=60), 0)
                second.wait(timeout=60)
                after = self.text(second_output).split(waiting, 1)[1]
                self.assertIn(then, after)

    def test_runs_that_only_read_go_on_at_once(self):
        first = self.menu_open()
        for args in (("paths",), ("list",), ("--version",)):
            with self.subTest(args=args):
                run, output = self.start_manager(args)
                run.stdin.close()
                run.wait(timeout=60)
                self.assertNotIn("waiting for it to end", self.text(output))
        first.stdin.write(b"q\n")
        first.stdin.close()
        self.assertEqual(first.wait(timeout=60), 0)


if __name__ == "__main__":
    unittest.main()
