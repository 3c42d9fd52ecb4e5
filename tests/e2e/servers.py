"""Loopback servers for the end-to-end tests: HTTPS, plain HTTP and a proxy, all on 127.0.0.1.

The programs reach "api.github.com", "spacedock.info" or any other host through the proxy
(https_proxy / http_proxy), which tunnels every CONNECT to our HTTPS server and hands every
plain-HTTP proxy request to our HTTP server. The HTTPS server's certificate comes from a test CA
that the test writes as the copied program folder's cacert.pem.

Quick start (inside a harness.ManagerTestCase):

    net = LoopbackNetwork(self)          # CA, servers and proxy; stopped when the test ends;
                                         # writes cacert.pem and points the World at the proxy
    net.https.route(RELEASES_PATH, release_document("v0.1.7"))
    status, rest = self.start("q\\n", env=net.env())
    net.https.requests_for(RELEASES_PATH)[0].headers["User-Agent"]

Build settings (read from the build's CMakeCache.txt beside FERROWIND_DIST, else from the
defaults in CMakeLists.txt; this is the one place tests get them from):
    RELEASES_URL, RELEASES_HOST, RELEASES_PATH   the release endpoint and its parts
    UPDATE_URL, UPDATE_HOST, UPDATE_PATH         the update download link and its parts
    UPDATE_PUBLIC_KEY                            the build's update key ("" when unsigned)
    release_document(tag, assets=())    JSON bytes {"tag_name": tag, "assets": [...]}; tag=OMIT
                             leaves the member out; assets are (name, browser_download_url)

Certificates (made with the `openssl` command at first use, cached for this test run):
    test_ca(name="main")     a CertificateAuthority; .cert is its PEM file, .pem its text.
                             Any other name gives an unrelated CA (for "wrong CA" tests).
    ca.server_cert(names)    (cert file, key file) for the host names (and IP addresses)
    SERVER_NAMES             the default names: localhost, 127.0.0.1, api.github.com,
                             spacedock.info, example.test, *.example.test, mods.example.test, ...

Servers (each listens on a free 127.0.0.1 port from construction, serves from a daemon thread,
stops with close(); all are context managers):
    HttpsServer(ca=None, names=SERVER_NAMES)     ca None: test_ca()
    HttpServer()
      .port, .url(path="/", host=...)            host defaults to "localhost" / "127.0.0.1"
      .route(path, body=b"", status=200, headers=None)   a fixed answer (str body -> UTF-8)
      .route(path, handler)    handler(request) -> (status, headers, body), or None when it
                               wrote the answer itself through request.handler
      .redirect(path, location, status=302)
      .requests                list of Request(method, path, headers, host), in arrival order
      .requests_for(path)      those for one path (query ignored)
      .tls_failures            (HTTPS only) handshakes that failed, as reason texts
      .wait_for_tls_failures(n)  those, once there are n (or after 10 s)
    Routes match the path with its query first, then without it; anything else answers 404.
    Absolute-form request targets ("GET http://host/path") are served like "/path".

    ConnectProxy(https=None, http=None)
      .url                     "http://127.0.0.1:<port>"
      CONNECT host:port        tunnelled to `https` whatever the host; .tunnel(host, server)
                               sends one host to another server (e.g. one with a wrong CA)
      GET http://host/path     forwarded to `http`
      .connects                the CONNECT targets seen ("api.github.com:443")

Wiring into a harness World:
    install_ca(world, ca)      writes the CA's certificate as world.app / "cacert.pem"
    proxy_env(proxy)           {"https_proxy": proxy.url, "http_proxy": proxy.url}

Serve mode, for the unit tests of the HTTPS client (a separate process):
    python3 servers.py serve '{"/path": [status, {"Header": "value"}, "body"], ...}'
prints one JSON line {"http", "https", "https_other", "proxy": ports, "ca", "other_ca": PEM
paths} and serves the routes on every server (the proxy tunnels to "https") until a GET of
/shutdown reaches any server, its parent process ends, or five minutes have passed. "{http}",
"{https}" and "{https_other}" in header values and bodies become those ports. Built in:
/echo/user-agent answers the request's User-Agent, /bytes?N answers N bytes "x",
/unannounced?N the same without a Content-Length (the end of the connection ends it),
/endless sends "x" without a Content-Length until the client hangs up, and /announce?N
announces N bytes and does the same.
"""

import atexit
import http.server
import json
import os
import re
import secrets
import select
import shutil
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from pathlib import Path

_HERE = Path(__file__).resolve().parent
_REPO = _HERE.parents[1]

# --------------------------------------------------------------------------- build settings


def _build_setting(name):
    """A cache variable of the build being tested, else its default in CMakeLists.txt."""
    dist = Path(os.environ.get("FERROWIND_DIST", _REPO / "build" / "dist"))
    cache = dist.parent / "CMakeCache.txt"
    if cache.is_file():
        match = re.search(rf"^{name}:[A-Z]+=(.*)$", cache.read_text(encoding="utf-8"), re.M)
        if match:
            return match.group(1)
    text = (_REPO / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(rf'set\({name}\s+"([^"]*)"', text)
    if not match:
        raise RuntimeError(f"{name} not found in CMakeLists.txt")
    return match.group(1)


RELEASES_URL = _build_setting("FERROWIND_RELEASES_API")
UPDATE_URL = _build_setting("FERROWIND_UPDATE_URL")
RELEASES_HOST = urllib.parse.urlsplit(RELEASES_URL).hostname
RELEASES_PATH = urllib.parse.urlsplit(RELEASES_URL).path
UPDATE_HOST = urllib.parse.urlsplit(UPDATE_URL).hostname
UPDATE_PATH = urllib.parse.urlsplit(UPDATE_URL).path
UPDATE_PUBLIC_KEY = _build_setting("FERROWIND_UPDATE_PUBLIC_KEY").strip()

OMIT = object()


def release_document(tag, assets=()):
    """The release endpoint's answer: a JSON object with `tag_name` (left out for OMIT) and an
    `assets` entry for each (name, browser_download_url) pair, as GitHub lists them."""
    document = {"url": RELEASES_URL, "name": "release", "draft": False, "assets": []}
    if tag is not OMIT:
        document["tag_name"] = tag
    for number, (name, url) in enumerate(assets):
        document["assets"].append(
            {"id": 1000 + number, "name": name, "content_type": "application/octet-stream",
             "state": "uploaded", "size": 300, "browser_download_url": url}
        )
    return json.dumps(document).encode("utf-8")


# --------------------------------------------------------------------------- certificates

SERVER_NAMES = (
    "localhost",
    "127.0.0.1",
    RELEASES_HOST,
    UPDATE_HOST,
    "api.github.com",
    "spacedock.info",
    "github.com",
    "example.test",
    "*.example.test",
    "mods.example.test",
    "deps.example.test",
    "mods.test",
    "deps.test",
)

_cert_folder = None
_cert_lock = threading.Lock()
_authorities = {}


def _folder():
    global _cert_folder
    if _cert_folder is None:
        _cert_folder = Path(tempfile.mkdtemp(prefix="ferrowind-certs-"))
        atexit.register(shutil.rmtree, _cert_folder, True)
    return _cert_folder


# RSA keys: Windows' TLS stack under Wine checks RSA signatures in its own code, while it hands
# ECDSA ones to another library, which failed every chain check in one full run of the suite.
_NEW_KEY = ("-newkey", "rsa:2048")


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


class CertificateAuthority:
    """A test root CA with its key, able to sign server certificates."""

    def __init__(self, name):
        self.name = name
        self.folder = _folder() / f"ca-{name}"
        self.folder.mkdir()
        self.cert = self.folder / "ca.pem"
        self.key = self.folder / "ca.key"
        config = self.folder / "ca.cnf"
        config.write_text(
            "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = v3_ca\n"
            f"[dn]\nCN = Ferrowind Test CA {name}\nO = Ferrowind tests\n"
            "[v3_ca]\nbasicConstraints = critical, CA:TRUE\n"
            "keyUsage = critical, keyCertSign, cRLSign\n"
            "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always\n"
        )
        _openssl("req", "-x509", *_NEW_KEY, "-nodes", "-sha256", "-days", "3650",
                 "-config", str(config), "-keyout", str(self.key), "-out", str(self.cert))
        self._server_certs = {}

    @property
    def pem(self):
        return self.cert.read_text()

    def server_cert(self, names=SERVER_NAMES):
        """(cert file, key file) of a server certificate for `names`, signed by this CA."""
        names = tuple(dict.fromkeys(names))
        with _cert_lock:
            if names in self._server_certs:
                return self._server_certs[names]
            index = len(self._server_certs)
            cert = self.folder / f"server{index}.pem"
            key = self.folder / f"server{index}.key"
            csr = self.folder / f"server{index}.csr"
            extensions = self.folder / f"server{index}.ext"
            alt = ", ".join(
                f"IP:{n}" if re.fullmatch(r"[0-9.]+|[0-9a-fA-F:]*:[0-9a-fA-F:]*", n) else f"DNS:{n}"
                for n in names
            )
            extensions.write_text(
                "basicConstraints = CA:FALSE\n"
                "keyUsage = critical, digitalSignature\n"
                "extendedKeyUsage = serverAuth\n"
                f"subjectAltName = {alt}\n"
                "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid, issuer\n"
            )
            _openssl("req", *_NEW_KEY, "-nodes", "-sha256", "-subj", f"/CN={names[0]}",
                     "-keyout", str(key), "-out", str(csr))
            _openssl("x509", "-req", "-in", str(csr), "-CA", str(self.cert), "-CAkey", str(self.key),
                     "-set_serial", str(secrets.randbits(63)), "-days", "825", "-sha256",
                     "-extfile", str(extensions), "-out", str(cert))
            self._server_certs[names] = (cert, key)
            return cert, key


def test_ca(name="main"):
    """The test run's CA of that name, made at first use."""
    with _cert_lock:
        if name not in _authorities:
            _authorities[name] = CertificateAuthority(name)
        return _authorities[name]


# --------------------------------------------------------------------------- HTTP servers


@dataclass
class Request:
    method: str
    path: str  # origin form, with the query
    headers: object  # email.message.Message: case-insensitive .get() and []
    host: str  # the Host header (without port), or ""
    handler: object = field(default=None, repr=False, compare=False)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FerrowindTest/1.0"

    def log_message(self, *args):
        pass

    def _serve(self):
        path = self.path
        if path.startswith(("http://", "https://")):
            parts = urllib.parse.urlsplit(path)
            path = (parts.path or "/") + (f"?{parts.query}" if parts.query else "")
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0] if self.headers.get("Host") else ""
        request = Request(self.command, path, self.headers, host, self)
        owner = self.server.owner
        with owner.lock:
            owner.requests.append(request)
        if path == "/shutdown" and owner.shutdown_route:
            self._answer(200, {}, b"bye")
            threading.Thread(target=owner.shutdown_route, daemon=True).start()
            return
        route = owner.routes.get(path)
        if route is None:
            route = owner.routes.get(path.split("?", 1)[0])
        if route is None:
            self._answer(404, {"Content-Type": "text/plain"}, b"not found")
            return
        answer = route(request) if callable(route) else route
        if answer is not None:
            self._answer(*answer)

    def _answer(self, status, headers, body):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        names = {name.lower() for name in headers}
        for name, value in headers.items():
            self.send_header(name, value)
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    do_GET = _serve
    do_HEAD = _serve
    do_POST = _serve


class _ThreadingHTTPServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, owner, tls_context=None):
        self.owner = owner
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", 0), _Handler)

    def finish_request(self, request, client_address):
        _no_delay(request)
        # The TLS handshake runs in the connection's own thread, never in the accept loop.
        if self.tls_context is not None:
            try:
                request.settimeout(30)
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as failure:
                with self.owner.lock:
                    self.owner.tls_failures.append(str(failure))
                request.close()
                return
            try:
                super().finish_request(request, client_address)
            finally:
                request.close()
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # a client that hangs up early is not the test's concern


class _Server:
    """Routes, request log and thread shared by the HTTP and HTTPS servers."""

    default_host = "127.0.0.1"
    scheme = "http"

    def __init__(self, tls_context=None):
        self.routes = {}
        self.requests = []
        self.tls_failures = []
        self.lock = threading.Lock()
        self.shutdown_route = None
        self._server = _ThreadingHTTPServer(self, tls_context)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()

    def url(self, path="/", host=None):
        return f"{self.scheme}://{host or self.default_host}:{self.port}{path}"

    def route(self, path, body=b"", status=200, headers=None):
        """Answers `path` with a fixed (status, headers, body), or through a handler."""
        self.routes[path] = body if callable(body) else (status, dict(headers or {}), body)

    def redirect(self, path, location, status=302):
        self.route(path, b"", status, {"Location": location})

    def requests_for(self, path):
        with self.lock:
            return [r for r in self.requests if r.path.split("?", 1)[0] == path]

    def wait_for_tls_failures(self, count, timeout=10):
        """The failed handshakes once there are `count` of them (or the timeout has passed):
        each is noted by its connection's thread, which may still run when the client is gone."""
        deadline = time.monotonic() + timeout
        while True:
            with self.lock:
                if len(self.tls_failures) >= count or time.monotonic() >= deadline:
                    return list(self.tls_failures)
            time.sleep(0.02)

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class HttpServer(_Server):
    """Plain HTTP on 127.0.0.1."""


class HttpsServer(_Server):
    """HTTPS on 127.0.0.1 with a certificate for `names` signed by `ca` (default test_ca())."""

    default_host = "localhost"
    scheme = "https"

    def __init__(self, ca=None, names=SERVER_NAMES):
        self.ca = ca or test_ca()
        cert, key = self.ca.server_cert(names)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(cert), str(key))
        super().__init__(context)


# --------------------------------------------------------------------------- proxy


def _no_delay(sock):
    """Small writes go out at once: waiting to fill a packet (Nagle) against the peer's delayed
    acknowledgement costs 40 ms a round trip, which made every request seem slow."""
    try:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    except OSError:
        pass


def _pump(one, other):
    """Copies bytes both ways until either side closes."""
    sockets = [one, other]
    for sock in sockets:
        _no_delay(sock)
    try:
        while True:
            readable, _, broken = select.select(sockets, [], sockets, 60)
            if broken or not readable:
                return
            for source in readable:
                data = source.recv(65536)
                if not data:
                    return
                (other if source is one else one).sendall(data)
    except OSError:
        return
    finally:
        for sock in sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()


class _ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        proxy = self.server.owner
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk or len(data) > 65536:
                return
            data += chunk
        request_line = data.split(b"\r\n", 1)[0].decode("latin-1")
        parts = request_line.split(" ")
        if len(parts) != 3:
            return
        method, target, _ = parts
        if method == "CONNECT":
            host = target.rsplit(":", 1)[0].strip("[]")
            with proxy.lock:
                proxy.connects.append(target)
            server = proxy.tunnels.get(host, proxy.https)
            if server is None:
                self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection(("127.0.0.1", server.port))
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            _pump(self.request, upstream)
        else:
            if proxy.http is None:
                self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection(("127.0.0.1", proxy.http.port))
            upstream.sendall(data)
            _pump(self.request, upstream)


class _ThreadingTCPServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


class ConnectProxy:
    """An HTTP proxy on 127.0.0.1: CONNECT to any host reaches `https`, absolute-URI requests
    reach `http`."""

    def __init__(self, https=None, http=None):
        self.https = https
        self.http = http
        self.tunnels = {}
        self.connects = []
        self.lock = threading.Lock()
        self._server = _ThreadingTCPServer(("127.0.0.1", 0), _ProxyHandler)
        self._server.owner = self
        self.port = self._server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self._server.serve_forever, args=(0.05,), daemon=True).start()

    def tunnel(self, host, server):
        """CONNECTs to `host` go to `server` instead of the default HTTPS server."""
        self.tunnels[host] = server

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# --------------------------------------------------------------------------- wiring


def install_ca(world, ca=None):
    """Writes the CA's certificate (default test_ca()) as the program folder's cacert.pem."""
    (world.app / "cacert.pem").write_bytes((ca or test_ca()).cert.read_bytes())


def proxy_env(proxy):
    return {"https_proxy": proxy.url, "http_proxy": proxy.url}


class LoopbackNetwork:
    """The whole loopback network for one test: test_ca(), an HTTPS server, an HTTP server and
    a proxy in front of both. With a test case whose .world is a harness World, the CA becomes
    the World's cacert.pem and the World's default https_proxy the proxy. Everything stops when
    the test ends (or on close())."""

    def __init__(self, test_case=None, world=None):
        self.ca = test_ca()
        self.https = HttpsServer(self.ca)
        self.http = HttpServer()
        self.proxy = ConnectProxy(self.https, self.http)
        world = world or getattr(test_case, "world", None)
        self.world = world
        if world is not None:
            install_ca(world, self.ca)
            world.proxy = self.proxy.url
        if test_case is not None:
            test_case.addCleanup(self.close)

    def env(self, **overrides):
        """The World's environment with both proxy variables set to the proxy."""
        return self.world.env(**{**proxy_env(self.proxy), **overrides})

    def close(self):
        for part in (self.proxy, self.https, self.http):
            part.close()


# --------------------------------------------------------------------------- serve mode


def _stream(request, announced=None, size=None):
    """Writes a 200 answer of "x" itself: `size` bytes, or until the client hangs up; with a
    Content-Length of `announced` when that is given."""
    handler = request.handler
    handler.close_connection = True
    handler.send_response(200)
    if announced is not None:
        handler.send_header("Content-Length", str(announced))
    handler.send_header("Connection", "close")
    handler.end_headers()
    if size is not None:
        handler.wfile.write(b"x" * size)
        return None
    chunk = b"x" * 65536
    try:
        while True:
            handler.wfile.write(chunk)
    except OSError:
        pass
    return None


def _query_number(request):
    return int(request.path.split("?", 1)[1])


def _serve(routes_json):
    routes = json.loads(routes_json) if routes_json else {}
    main_ca, other_ca = test_ca("main"), test_ca("other")
    https = HttpsServer(main_ca)
    https_other = HttpsServer(other_ca)
    http = HttpServer()
    proxy = ConnectProxy(https, http)
    done = threading.Event()
    ports = {"http": http.port, "https": https.port, "https_other": https_other.port}

    def fill(text):
        for name, port in ports.items():
            text = text.replace("{" + name + "}", str(port))
        return text

    for server in (https, https_other, http):
        server.shutdown_route = done.set
        server.route("/echo/user-agent", lambda r: (200, {}, r.headers.get("User-Agent", "")))
        server.route("/bytes", lambda r: (200, {}, b"x" * _query_number(r)))
        server.route("/unannounced", lambda r: _stream(r, size=_query_number(r)))
        server.route("/endless", lambda r: _stream(r))
        server.route("/announce", lambda r: _stream(r, announced=_query_number(r)))
        for path, (status, headers, body) in routes.items():
            server.route(path, fill(body), status, {k: fill(v) for k, v in headers.items()})
    print(json.dumps({"http": http.port, "https": https.port, "https_other": https_other.port,
                      "proxy": proxy.port, "ca": str(main_ca.cert), "other_ca": str(other_ca.cert)}),
          flush=True)
    parent = os.getppid()
    deadline = time.monotonic() + 300
    while not done.wait(0.1):
        if os.getppid() != parent or time.monotonic() > deadline:
            break
    for part in (proxy, https, https_other, http):
        part.close()


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "serve":
        _serve(sys.argv[2] if len(sys.argv) > 2 else "")
    else:
        sys.exit("usage: servers.py serve [ROUTES_JSON]")
