# SPDX-License-Identifier: MIT
"""The set-up's pinned sources (scripts/sources.txt, fetched by scripts/lib/sources.sh) against stand-ins for every
place they come from: a copy of scripts/ whose table pins small archives made here, served by a loopback HTTP server
as the Debian archive, as ORVAN_SOURCES and as upstream, or put in a folder or in the cache. Each case says what is
where and which file must be used, fetched by which requests."""
import hashlib
import http.server
import io
import os
import shutil
import socket
import subprocess
import tarfile
import threading
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]


def archive(top, text):
    """A .tar.gz with one top folder, as the releases are."""
    data, content = io.BytesIO(), text.encode()
    with tarfile.open(fileobj=data, mode="w:gz") as tar:
        info = tarfile.TarInfo(f"{top}/LICENSE")
        info.size = len(content)
        tar.addfile(info, io.BytesIO(content))
    return data.getvalue()


UPSTREAM, REPACK = "raylib-6.0.tar.gz", "raylib_6.0+ds.orig.tar.gz"
FILES = {UPSTREAM: archive("raylib-6.0", "upstream"), REPACK: archive("raylib-6.0+ds", "repack"),
         "glfw3_3.4.orig.tar.gz": archive("glfw-3.4", "glfw")}
WRONG = FILES[REPACK][:-1] + bytes([FILES[REPACK][-1] ^ 1])  # the size pinned, one bit not
POOL = f"/debian/pool/main/r/raylib/{REPACK}"


class Server(http.server.ThreadingHTTPServer):
    """Serves `files` (path: bytes) on 127.0.0.1, 404 for any other path; `requests` lists the paths asked for."""

    def __init__(self):
        self.files, self.requests = {}, []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(handler):
                self.requests.append(handler.path)
                body = self.files.get(handler.path)
                handler.send_response(404 if body is None else 200)
                handler.send_header("Content-Length", str(len(body or b"")))
                handler.end_headers()
                handler.wfile.write(body or b"")

            def log_message(handler, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server_address[1]}"


@pytest.fixture
def server():
    with Server() as served:
        thread = threading.Thread(target=served.serve_forever, args=(0.05,))
        thread.start()
        served.files["/debian/pool/main/g/glfw3/glfw3_3.4.orig.tar.gz"] = FILES["glfw3_3.4.orig.tar.gz"]
        yield served
        served.shutdown()
        thread.join()


@pytest.fixture
def repo(tmp_path, server):
    """scripts/ copied, its table pinning FILES, no package to install on any system, no patch to apply."""
    shutil.copytree(REPO / "scripts", tmp_path / "scripts")
    for unneeded in ("program.list", "families.list"):
        (tmp_path / "scripts/packages" / unneeded).write_text("")
    where = {UPSTREAM: f"raylib {server.url}/upstream/{UPSTREAM}", REPACK: f"raylib debian:pool/main/r/raylib/{REPACK}",
             "glfw3_3.4.orig.tar.gz": "glfw debian:pool/main/g/glfw3/glfw3_3.4.orig.tar.gz"}
    (tmp_path / "scripts/sources.txt").write_text("# a comment naming raylib_6.0+ds.orig.tar.gz\n" + "".join(
        "{0} {1} {2} {3} {4}\n".format(*where[name].split()[:1], name, len(data), hashlib.sha256(data).hexdigest(),
                                      where[name].split()[1]) for name, data in FILES.items()))
    return tmp_path


def unreachable():
    """A loopback address where nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{probe.getsockname()[1]}"


def run_setup(repo, server, sources, *args):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVAN_")}
    env["ORVAN_DEBIAN_MIRROR"] = f"{server.url}/debian"
    if sources == "folder":
        env["ORVAN_SOURCES"] = str(repo / "offline")
    elif sources == "url":
        env["ORVAN_SOURCES"] = f"{server.url}/sources/"
    elif sources == "unreachable":
        env["ORVAN_SOURCES"] = unreachable()
    return subprocess.run([repo / "scripts/setup-deps.sh", *args], env=env, text=True, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=120)


# case: (in the cache, ORVAN_SOURCES, the files there, raylib's file in the archive, the file used, raylib's requests)
CASES = {
    "the archive": ({}, None, {}, FILES[REPACK], REPACK, [POOL]),
    "a folder before the archive": ({}, "folder", {UPSTREAM: FILES[UPSTREAM]}, FILES[REPACK], UPSTREAM, []),
    "a URL that gives 404, then the archive": (
        {}, "url", {}, FILES[REPACK], REPACK, [f"/sources/{UPSTREAM}", f"/sources/{REPACK}", POOL]),
    "an unreachable host, then the archive": ({}, "unreachable", {}, FILES[REPACK], REPACK, [POOL]),
    "a wrong file rejected, then the archive": (
        {}, "url", {REPACK: WRONG}, FILES[REPACK], REPACK, [f"/sources/{UPSTREAM}", f"/sources/{REPACK}", POOL]),
    "a file of the wrong size rejected, then upstream": (
        {}, "folder", {REPACK: WRONG + b"\0"}, None, UPSTREAM, [POOL, f"/upstream/{UPSTREAM}"]),
    "a corrupted cache deleted, then the archive": ({UPSTREAM: WRONG}, None, {}, FILES[REPACK], REPACK, [POOL]),
    "the cache, asking no one": ({UPSTREAM: FILES[UPSTREAM]}, "url", {}, FILES[REPACK], UPSTREAM, []),
}


@pytest.mark.parametrize("cached, sources, there, in_archive, used, requests", CASES.values(), ids=CASES.keys())
def test_the_first_file_matching_its_pin_is_used(repo, server, cached, sources, there, in_archive, used, requests):
    downloads = repo / ".deps/downloads"
    downloads.mkdir(parents=True)
    for name, data in cached.items():
        (downloads / name).write_bytes(data)
    (repo / "offline").mkdir()
    for name, data in there.items():
        (repo / "offline" / name).write_bytes(data)
        server.files[f"/sources/{name}"] = data
    server.files[f"/upstream/{UPSTREAM}"] = FILES[UPSTREAM]
    if in_archive:
        server.files[POOL] = in_archive
    result = run_setup(repo, server, sources, "--download")
    assert result.returncode == 0, result.stdout + result.stderr
    assert f"raylib: {downloads / used}, from" in result.stdout, result.stdout
    # Only files that match are kept: the one used and GLFW's.
    assert {p.name: p.read_bytes() for p in downloads.iterdir()} == {
        used: FILES[used], "glfw3_3.4.orig.tar.gz": FILES["glfw3_3.4.orig.tar.gz"]}
    assert [path for path in server.requests if "raylib" in path] == requests


def test_nothing_matching_stops_the_set_up_naming_each_place_and_builds_nothing(repo, server):
    server.files[POOL] = WRONG
    result = run_setup(repo, server, "unreachable")
    assert result.returncode == 1, result.stdout + result.stderr
    message = result.stderr[result.stderr.index("setup: error: no file of raylib matches its pin"):]
    for name in (UPSTREAM, REPACK):
        assert f"{name}, {len(FILES[name])} bytes, SHA-256 {hashlib.sha256(FILES[name]).hexdigest()}" in message
    tried = message[message.index("tried:"):].splitlines()[1:]
    assert len(tried) == 4, message
    # curl's wording of a refused connection differs between its versions; "Failed to connect" is in each.
    expected = [(f"/{UPSTREAM}: ", "Failed to connect"), (f"/{REPACK}: ", "Failed to connect"),
                (f"{server.url}{POOL}: ", hashlib.sha256(WRONG).hexdigest()),
                (f"{server.url}/upstream/{UPSTREAM}: ", "404")]
    for line, (where, gave) in zip(tried, expected):
        assert where in line and gave in line, message
    # GLFW was fetched and unpacked; nothing of raylib is left that a later run could take for a build.
    deps = repo / ".deps"
    assert (deps / "src/glfw/LICENSE").read_text() == "glfw"
    assert sorted(p.name for p in deps.iterdir()) == [".lock", "downloads", "logs", "src"]
    assert sorted(p.name for p in (deps / "src").iterdir()) == ["glfw"]
    assert sorted(p.name for p in (deps / "downloads").iterdir()) == ["glfw3_3.4.orig.tar.gz"]
