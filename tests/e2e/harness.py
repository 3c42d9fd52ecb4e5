"""End-to-end harness: runs the real programs from a copy of the program folder.

Parameters come from the environment so the same tests can drive another build:
  FERROWIND_DIST        the ready program folder (build/dist)
  FERROWIND_EXE_SUFFIX  the executable suffix ("" or ".exe")
  FERROWIND_LINE_END    the line end the programs print ("\\n" by default, "\\r\\n" for Windows)
  FERROWIND_LAUNCHER    a command put before the program (empty, or Wine's loader)
  FERROWIND_FIXTURES    the Windows helper programs built from tests/fixtures (under Wine)

The manager in a World is always an unsigned build (one without an update key): the build's own,
or, when the build holds a key, the same program built without one. World.use_manager puts the
one built with the tests' key in its place (tests/fixtures/signing), and sign() signs as a
release's maintainers would.

Every run gets its own temporary world: the program folder copy, a home folder, program
folders and a temporary folder, all pointed at through the environment, and an https_proxy on
a closed loopback port unless a test gives its own.
"""

import os
import re
import shlex
import shutil
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path

from servers import UPDATE_PUBLIC_KEY

DIST = Path(os.environ.get("FERROWIND_DIST", Path(__file__).resolve().parents[2] / "build" / "dist"))
EXE_SUFFIX = os.environ.get("FERROWIND_EXE_SUFFIX", "")
LINE_END = os.environ.get("FERROWIND_LINE_END", "\n").encode().decode("unicode_escape")
LAUNCHER = shlex.split(os.environ.get("FERROWIND_LAUNCHER", ""))
UNDER_WINE = bool(LAUNCHER)
FIXTURES = Path(os.environ.get("FERROWIND_FIXTURES", DIST.parent / "test-fixtures"))

# The separator in the paths the programs print: under Wine they see the host's folders
# through drive Z: and join names with a backslash.
SEP = "\\" if UNDER_WINE else os.sep

# Exit statuses of a Windows process that ended in its loader, before any of the program ran:
# a library not found, an entry point not found, a library whose start failed, a bad image.
LOADER_FAILURES = (0xC0000135, 0xC0000139, 0xC0000142, 0xC000007B)

# Variables that Wine sets from its own prefix whatever the host environment says. Under Wine
# the programs are started through the with_env helper, which sets these to the test's values.
WINE_OWNED_VARIABLES = ("USERPROFILE", "ProgramFiles", "ProgramFiles(x86)", "TEMP", "TMP",
                        "HOMEDRIVE", "HOMEPATH")

# The manager built with other update keys beside the program folder (manager/CMakeLists.txt):
# "test-key" holds the tests' public key, "unsigned" none (built when the build holds a key).
KEY_VARIANTS = DIST.parent / "key-variants"
SIGNING_KEYS = Path(__file__).resolve().parents[1] / "fixtures" / "signing"
TEST_KEY_ID = "F3A1DCD50429AE80"
OTHER_KEY_ID = "6E32D89E5569E481"
UNSIGNED_NOTE = "unsigned build: updates are not verified"

MANAGER = "Ferrowind" + EXE_SUFFIX
APPLIER = "Swapwick" + EXE_SUFFIX
VERSION = "v0.1.6a"

# The Ledger's look.
RESET = "\x1b[0m"
CYAN = "\x1b[96m"
GREEN = "\x1b[92m"
RED = "\x1b[91m"
YELLOW = "\x1b[93m"
BOLD = "\x1b[1m"
RULE = "\u2500" * 60


def header(title):
    return f"{CYAN}{RULE}\n{BOLD}{CYAN}  {title}{RESET}\n{CYAN}{RULE}{RESET}\n"


def heading(title):
    return f"\n{BOLD}{YELLOW}{title}{RESET}\n"


def info(message):
    return f"{CYAN}  {message}{RESET}\n"


def success(message):
    return f"{GREEN}  OK    : {message}{RESET}\n"


def warning(message):
    return f"{YELLOW}  WARN  : {message}{RESET}\n"


def error(message):
    return f"{RED}  ERROR : {message}{RESET}\n"


def warning(message):
    return f"{YELLOW}  WARN  : {message}{RESET}\n"


def block(entries):
    if not entries:
        return "  (none)\n"
    width = max(len(key) for key, _ in entries)
    return "".join(f"  {key.ljust(width)} : {value}\n" for key, value in entries)


MENU = (
    header("Ferrowind Main Menu")
    + "1. Set paths\n2. Install mods\n3. Manage installed mods\n4. Check for updates\n"
    + "5. Launch game\n6. Show metadata\n7. Enable or disable mods\n8. Find mods on SpaceDock\n"
    + "9. Update mods\n10. Profiles\nq. Quit\n"
    + "Choose an option: "
)

STARTUP_HEAD = (
    header(f"Ferrowind {VERSION}")
    + info("Checking required folders and config files...")
    + success("Initialization complete.")
)

# The start-up update notice when the release server cannot be reached: one error line whose
# reason is the network library's.
UNREACHABLE_NOTICE = re.compile(re.escape(RED + "  ERROR : ") + r"[^\n\x1b]+" + re.escape(RESET) + "\n")


def closed_port():
    """A loopback port that nothing listens on."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def native(text):
    """Expected output text with the programs' line ends, as bytes."""
    return text.replace("\n", LINE_END).encode("utf-8")


def from_native(data):
    """Program output bytes as text with LF line ends."""
    return data.decode("utf-8").replace(LINE_END, "\n")


def native_path(path):
    """A host path as the programs name it: unchanged on Linux; under Wine the drive Z: form
    ("/tmp/x/y" -> "Z:\\tmp\\x\\y"). Other text is returned unchanged."""
    text = os.fspath(path)
    if UNDER_WINE and text.startswith("/"):
        return "Z:" + text.replace("/", "\\")
    return text


def listdir(folder):
    """The folder's entry names in the order the programs' file system lists them: the host's
    order on Linux; under Wine, as on NTFS, sorted by the upper-cased names."""
    names = os.listdir(folder)
    if UNDER_WINE:
        names.sort(key=lambda name: [ord(c.upper()) if len(c.upper()) == 1 else ord(c) for c in name])
    return names


def snapshot(folder):
    """Everything under `folder` as it stands, links not followed: each entry's relative path with
    ("link", target), ("folder",) or ("file", bytes, modification time), to compare before and
    after a run that must not write."""
    state = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = Path(parent) / name
            key = path.relative_to(folder).as_posix()
            info = path.lstat()
            if path.is_symlink():
                state[key] = ("link", os.readlink(path))
            elif path.is_dir():
                state[key] = ("folder",)
            else:
                state[key] = ("file", path.read_bytes(), info.st_mtime_ns)
    return state


def write_recorder(path, record, text, wait=0):
    """Puts a stand-in program at `path` (the game, a loader, the manager): when started it
    writes `text` to the file `record`, with %CWD% replaced by its working folder as a host path
    and %ARGC% by its number of arguments, then waits `wait` seconds. A shell script on Linux;
    under Wine a copy of the record_start helper with the details appended."""
    path.parent.mkdir(parents=True, exist_ok=True)
    if UNDER_WINE:
        details = f"\nFERROWIND-RECORD-START\n{record}\n{wait}\n{text}"
        path.write_bytes((FIXTURES / "record_start.exe").read_bytes() + details.encode("utf-8"))
        return
    quoted = "".join("\\" + c if c in '\\"$`' else c for c in text)
    quoted = quoted.replace("%CWD%", "${cwd}").replace("%ARGC%", "${argc}")
    path.write_text(
        f'#!/bin/sh\ncwd="$(pwd -P)"\nargc=$#\nprintf \'%s\' "{quoted}" > "{record}.partial"\n'
        f'mv "{record}.partial" "{record}"\n' + (f"sleep {wait}\n" if wait else "")
    )
    path.chmod(0o755)


def on_suite_wine_server(env):
    """A copy of `env` whose programs, under Wine, use the suite's running Wine server, which
    Wine finds through TMPDIR: all of them then share one system, as on Windows."""
    env = dict(env)
    if "TMPDIR" in os.environ:
        env["TMPDIR"] = os.environ["TMPDIR"]
    else:
        env.pop("TMPDIR", None)
    return env


class World:
    """A temporary world for one test: program folder copy, home, program folders, temp."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="ferrowind-e2e-")
        self.root = Path(self._tmp.name)
        self.app = self.root / "app"
        shutil.copytree(DIST, self.app)
        self.home = self.root / "home"
        self.program_files = self.root / "ProgramFiles"
        self.program_files_x86 = self.root / "ProgramFilesX86"
        self.temp = self.root / "temp"
        for folder in (self.home, self.program_files, self.program_files_x86, self.temp):
            folder.mkdir()
        self.proxy = f"http://127.0.0.1:{closed_port()}"
        if UPDATE_PUBLIC_KEY:
            self.use_manager("unsigned")

    def use_manager(self, variant):
        """Puts the manager built with another update key in the program folder: "test-key"
        (the tests' key) or "unsigned"."""
        source = KEY_VARIANTS / variant / MANAGER
        if variant == "unsigned" and not UPDATE_PUBLIC_KEY:
            source = DIST / MANAGER
        shutil.copy2(source, self.app / MANAGER)

    def close(self):
        self._tmp.cleanup()

    @property
    def manager(self):
        return self.app / MANAGER

    @property
    def config(self):
        return self.app / "config.toml"

    @property
    def mod_setup(self):
        return self.app / "ModSetup"

    @property
    def update_temp(self):
        """Where the update archive and extract folder go: the user's own folder inside the
        temporary folder on Linux, the temporary folder itself under Wine (TEMP is per user)."""
        return self.temp if UNDER_WINE else self.temp / f"ferrowind-{os.geteuid()}"

    def env(self, **overrides):
        env = {
            key: value
            for key, value in os.environ.items()
            if key.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")
            and key not in ("HOMEDRIVE", "HOMEPATH")
        }
        env.update(
            {
                "USERPROFILE": str(self.home),
                "ProgramFiles": str(self.program_files),
                "ProgramFiles(x86)": str(self.program_files_x86),
                "TMPDIR": str(self.temp),
                "TEMP": str(self.temp),
                "TMP": str(self.temp),
                "https_proxy": self.proxy,
            }
        )
        for key, value in overrides.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def run(self, program, args=(), stdin="", env=None, timeout=60, cwd=None):
        """Runs a program of the copied folder to its end; returns the CompletedProcess."""
        command = LAUNCHER + [str(self.app / program), *map(str, args)]
        data = stdin.encode("utf-8") if isinstance(stdin, str) else stdin
        env = env if env is not None else self.env()
        if UNDER_WINE:
            return self._run_under_wine(program, args, data, env, timeout, cwd)
        return subprocess.run(
            command,
            input=data,
            capture_output=True,
            env=env,
            cwd=cwd or self.app,
            timeout=timeout,
        )

    def popen(self, program, args=(), env=None, stderr=None):
        """Starts a program of the copied folder with pipes for standard input and output, for a
        test that talks with it as it runs (under Wine as World.run starts it); standard error
        goes to `stderr` (a file), else nowhere."""
        env = env if env is not None else self.env()
        command = LAUNCHER + [str(self.app / program), *map(str, args)]
        if UNDER_WINE:
            command, env = self._wine_command(program, args, env)
        return subprocess.Popen(
            command,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=stderr if stderr is not None else subprocess.DEVNULL,
            env=env,
            cwd=self.app,
        )

    def _wine_command(self, program, args, env):
        """The command and environment that start a program of the copied folder under Wine:
        host paths (arguments starting with "/", and the variables Wine would replace) in Wine's
        drive Z: form, the variables passed through the with_env helper."""
        env = on_suite_wine_server(env)
        unset = []
        for key in WINE_OWNED_VARIABLES:
            if key in env:
                env["FERROWIND_WINE_SET_" + key] = native_path(env[key])
            else:
                unset.append(key)
        env["FERROWIND_WINE_UNSET"] = ";".join(unset)
        command = LAUNCHER + [
            str(FIXTURES / "with_env.exe"),
            native_path(self.app / program),
            *(native_path(arg) for arg in args),
        ]
        return command, env

    def _run_under_wine(self, program, args, data, env, timeout, cwd):
        """World.run under Wine (see _wine_command), standard error to a file, since a started
        program keeps it open after we end. Now and then Wine fails to get a program going:
        such a run, of which nothing ran, is started once more."""
        command, env = self._wine_command(program, args, env)
        for attempt in range(2):
            with tempfile.TemporaryDirectory(prefix="ferrowind-run-") as folder:
                report = Path(folder) / "report.txt"
                env["FERROWIND_WINE_REPORT"] = native_path(report)
                with tempfile.TemporaryFile() as errors:
                    result = subprocess.run(
                        command,
                        input=data,
                        stdout=subprocess.PIPE,
                        stderr=errors,
                        env=env,
                        cwd=cwd or self.app,
                        timeout=timeout,
                    )
                    errors.seek(0)
                    result.stderr = errors.read()
                how = report.read_text().split() if report.exists() else None
            if not _never_ran(result, how):
                break
        return result

    def run_manager(self, stdin="", **kwargs):
        return self.run(MANAGER, stdin=stdin, **kwargs)

    def write_config(self, manifest="", game="", loader="", mods=""):
        """Stores path settings the way the manager writes them; `mods` is the text of the
        [mods] table, if any."""

        def quoted(text):
            text = native_path(text)
            return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'

        self.config.write_text(
            f"[paths]\nManifestPath = {quoted(manifest)}\nGamePath = {quoted(game)}\n"
            f"ModLoaderPath = {quoted(loader)}\n" + (f"\n[mods]\n{mods}" if mods else ""),
            encoding="utf-8",
        )


def sign(data, key="test", comment=None, legacy=False):
    """A minisign signature of `data` (bytes) by one of the tests' keys ("test" or "other"), as
    bytes: prehashed unless `legacy`, with minisign's own trusted comment unless one is given."""
    with tempfile.TemporaryDirectory(prefix="ferrowind-sign-") as folder:
        archive = Path(folder) / "Ferrowind-0.1.7-windows-x86_64.zip"
        archive.write_bytes(data)
        signature = Path(folder) / "signature.minisig"
        command = ["minisign", "-S", "-s", str(SIGNING_KEYS / f"{key}.key"), "-m", str(archive),
                   "-x", str(signature)]
        if comment is not None:
            command += ["-t", comment]
        if legacy:
            command.append("-l")
        subprocess.run(command, check=True, capture_output=True)
        return signature.read_bytes()


def _never_ran(result, how):
    """Whether a run under Wine (its result, and with_env's report split into words, or None
    without one) shows that none of the program ran: with_env never got to its end, Wine could
    not create the program's process, or the process ended in its loader."""
    if result.stdout:
        return False
    if how is None:
        return True
    if how[:2] == ["not", "started"]:
        return True
    return how[0] == "ended" and int(how[-1], 16) in LOADER_FAILURES


def killed_env(world):
    """The environment for a run that is killed on purpose. Under the sanitizer build a kill that
    lands while the leak check at exit is running makes it report that it could not read the
    dying program's registers; leaks are looked for in the runs that end by themselves. Under
    Wine the run joins the suite's Wine server, as every other run does (Wine finds its server
    through TMPDIR), so that it and the next start share one system, as on Windows."""
    env = world.env()
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return on_suite_wine_server(env) if UNDER_WINE else env


class ManagerTestCase(unittest.TestCase):
    """A test case with a fresh World per test and helpers for the manager's output."""

    maxDiff = None

    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)

    def start(self, stdin, **kwargs):
        """Runs the manager; returns (exit status, output text after the start-up lines)."""
        result = self.world.run_manager(stdin, **kwargs)
        output = from_native(result.stdout)
        self.assertTrue(
            output.startswith(STARTUP_HEAD),
            f"unexpected start-up (status {result.returncode:#x}):\n{output!r}\n{result.stderr!r}",
        )
        rest = output[len(STARTUP_HEAD):]
        return result.returncode, rest

    def start_offline(self, stdin, **kwargs):
        """Runs the manager with the release server unreachable; returns (status, text after
        the start-up notice), checking that the notice is one error line."""
        status, rest = self.start(stdin, **kwargs)
        match = UNREACHABLE_NOTICE.match(rest)
        self.assertIsNotNone(match, f"expected one start-up error line:\n{rest!r}")
        return status, rest[match.end():]
