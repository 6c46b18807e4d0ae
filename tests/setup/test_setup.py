# SPDX-License-Identifier: MIT
"""The set-up against stand-ins for what it meets: a loopback HTTP server and a folder for the places its pinned
sources come from (scripts/lib/sources.sh), and for systems other than Debian another os-release, no apt or dpkg on PATH
and stand-ins for their package managers that record their calls (scripts/lib/packages.sh)."""
import functools
import hashlib
import http.server
import io
import json
import os
import re
import shutil
import socket
import subprocess
import tarfile
import threading
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]


def run(command, env, **changes):
    """COMMAND with the environment ENV less the ORVAN_ and PKG_CONFIG variables and any display, plus CHANGES."""
    env = {k: v for k, v in env.items()
           if not k.startswith(("ORVAN_", "PKG_CONFIG", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"))}
    return subprocess.run(command, env={**env, **changes}, text=True, capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=900)


def archive(top, text):
    """A .tar.gz with one top folder, as the releases are."""
    data, content = io.BytesIO(), text.encode()
    with tarfile.open(fileobj=data, mode="w:gz") as tar:
        info = tarfile.TarInfo(f"{top}/LICENSE")
        info.size = len(content)
        tar.addfile(info, io.BytesIO(content))
    return data.getvalue()


UPSTREAM, REPACK, GLFW = "raylib-6.0.tar.gz", "raylib_6.0+ds.orig.tar.gz", "glfw3_3.4.orig.tar.gz"
FILES = {UPSTREAM: archive("raylib-6.0", "upstream"), REPACK: archive("raylib-6.0+ds", "repack"),
         GLFW: archive("glfw-3.4", "glfw")}
WRONG = FILES[REPACK][:-1] + bytes([FILES[REPACK][-1] ^ 1])  # the size pinned, one bit not
POOL, GLFW_POOL = f"/debian/pool/main/r/raylib/{REPACK}", f"/debian/pool/main/g/glfw3/{GLFW}"
UP = f"/upstream/{UPSTREAM}"


@pytest.fixture
def repo(tmp_path):
    """scripts/ copied, its table pinning FILES, no package to install on any system, no patch to apply; a loopback
    server of the folder served/ (repo.url; the paths asked for in repo.requests) holding GLFW in the archive."""
    shutil.copytree(REPO / "scripts", tmp_path / "scripts")
    for unneeded in ("program.list", "families.list"):
        (tmp_path / "scripts/packages" / unneeded).write_text("")
    requests = []
    handler = type("Recording", (http.server.SimpleHTTPRequestHandler,), {
        "log_request": lambda self, *_: requests.append(self.path), "log_message": lambda *_: None})
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(handler, directory=tmp_path / "served")) \
            as httpd:
        threading.Thread(target=httpd.serve_forever, args=(0.05,)).start()
        url = f"http://127.0.0.1:{httpd.server_address[1]}"
        where = {UPSTREAM: ("raylib", url + UP), REPACK: ("raylib", "debian:" + POOL[8:]),
                 GLFW: ("glfw", "debian:" + GLFW_POOL[8:])}
        (tmp_path / "scripts/sources.txt").write_text(f"# a comment naming {REPACK}\n" + "".join(
            f"{where[name][0]} {name} {len(data)} {hashlib.sha256(data).hexdigest()} {where[name][1]}\n"
            for name, data in FILES.items()))
        put(tmp_path / f"served{GLFW_POOL}", FILES[GLFW])
        put(tmp_path / f"served{UP}", FILES[UPSTREAM])
        yield type("Repo", (), {"path": tmp_path, "url": url, "requests": requests})
        httpd.shutdown()


def put(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def run_setup(repo, sources, *args):
    """setup-deps.sh with ORVAN_SOURCES the served folder sources/ as a folder or a URL, or an unreachable URL."""
    with socket.socket() as probe:  # a loopback port where nothing listens
        probe.bind(("127.0.0.1", 0))
        unreachable = f"http://127.0.0.1:{probe.getsockname()[1]}"
    places = {"folder": str(repo.path / "served/sources"), "url": f"{repo.url}/sources/", "unreachable": unreachable}
    return run([repo.path / "scripts/setup-deps.sh", *args], os.environ, ORVAN_DEBIAN_MIRROR=f"{repo.url}/debian",
               **({"ORVAN_SOURCES": places[sources]} if sources else {}))


# case: (the files where they are, ORVAN_SOURCES, the file used, raylib's requests)
TRIED, CACHE, THERE, ARCHIVE = [f"/sources/{UPSTREAM}", f"/sources/{REPACK}"], ".deps/downloads/", "served/sources/", \
    {"served" + POOL: FILES[REPACK]}
CASES = {
    "the archive": (ARCHIVE, None, REPACK, [POOL]),
    "a folder before the archive": ({THERE + UPSTREAM: FILES[UPSTREAM], **ARCHIVE}, "folder", UPSTREAM, []),
    "a URL that gives 404, then the archive": (ARCHIVE, "url", REPACK, [*TRIED, POOL]),
    "an unreachable host, then the archive": (ARCHIVE, "unreachable", REPACK, [POOL]),
    "a wrong file rejected, then the archive": ({THERE + REPACK: WRONG, **ARCHIVE}, "url", REPACK, [*TRIED, POOL]),
    "a file of the wrong size, then upstream": ({THERE + REPACK: WRONG + b"\0"}, "folder", UPSTREAM, [POOL, UP]),
    "a corrupted cache deleted, then the archive": ({CACHE + UPSTREAM: WRONG, **ARCHIVE}, None, REPACK, [POOL]),
    "the cache, asking no one": ({CACHE + UPSTREAM: FILES[UPSTREAM], **ARCHIVE}, "url", UPSTREAM, []),
}


@pytest.mark.parametrize("files, sources, used, requests", CASES.values(), ids=CASES.keys())
def test_the_first_file_matching_its_pin_is_used(repo, files, sources, used, requests):
    downloads = repo.path / CACHE
    for path, data in files.items():
        put(repo.path / path, data)
    result = run_setup(repo, sources, "--download")
    assert result.returncode == 0 and f"raylib: {downloads / used}, from" in result.stdout, result.stderr
    # Only files that match are kept: the one used and GLFW's.
    assert {p.name: p.read_bytes() for p in downloads.iterdir()} == {used: FILES[used], GLFW: FILES[GLFW]}
    assert [path for path in repo.requests if "raylib" in path] == requests


def test_nothing_matching_stops_the_set_up_naming_each_place_and_builds_nothing(repo):
    put(repo.path / f"served{POOL}", WRONG)
    os.remove(repo.path / f"served{UP}")
    result = run_setup(repo, "unreachable")
    assert result.returncode == 1, result.stdout + result.stderr
    message = result.stderr[result.stderr.index("setup: error: no file of raylib matches its pin"):]
    for name in (UPSTREAM, REPACK):
        assert f"{name}, {len(FILES[name])} bytes, SHA-256 {hashlib.sha256(FILES[name]).hexdigest()}" in message
    tried = message[message.index("tried:"):].splitlines()[1:]
    # curl's wording of a refused connection differs between its versions; "Failed to connect" is in each.
    expected = [(f"/{UPSTREAM}: ", "Failed to connect"), (f"/{REPACK}: ", "Failed to connect"),
                (f"{repo.url}{POOL}: ", hashlib.sha256(WRONG).hexdigest()), (f"{repo.url}{UP}: ", "404")]
    assert len(tried) == 4 and all(w in line and gave in line for line, (w, gave) in zip(tried, expected)), message
    # GLFW was fetched and unpacked; nothing of raylib is left that a later run could take for a build.
    deps = repo.path / ".deps"
    assert (deps / "src/glfw/LICENSE").read_text() == "glfw"
    assert sorted(os.listdir(deps)) == [".lock", "downloads", "logs", "src"] and os.listdir(deps / "src") == ["glfw"]
    assert os.listdir(deps / "downloads") == [GLFW]


STAND_IN = '#!/bin/sh\necho "${0##*/} $*" >>"$ORVAN_RECORD"\n[ "${0##*/}" != sudo ] || exec "$@"\n'
# Taken away: three modules (with wayland-cursor, which needs wayland-client, one package on Arch and Ubuntu), a
# command of the program's and two of the tests' (without tesseract its English data is missing too).
MISSING = ["xinerama.pc", "wayland-client.pc", "wayland-egl.pc", "curl", "Xvfb", "tesseract"]


@pytest.fixture(scope="module")
def system(tmp_path_factory):
    """A copy of the repository, and a PATH folder and a pkg-config folder as described above, with (missing) and
    without what the cases take away; returns run(os_release, *arguments, command, missing) -> (result, calls)."""
    tmp = tmp_path_factory.mktemp("system")
    shutil.copytree(REPO, tmp / "repo", ignore=shutil.ignore_patterns(".git", ".deps", "build*"))
    tools = [*Path("/usr/local/bin").iterdir(), *Path("/usr/bin").iterdir(), *Path("/usr/sbin").iterdir()]
    modules = [*Path("/usr").glob("*/pkgconfig/*.pc"), *Path("/usr/lib").glob("*/pkgconfig/*.pc")]
    for missing in (True, False):
        for folder, found in ((tmp / f"bin-{missing}", tools), (tmp / f"pc-{missing}", modules)):
            folder.mkdir()
            for path in found:
                if not path.name.startswith(("apt", "dpkg")) and not (missing and path.name in MISSING) and \
                        not (folder / path.name).exists():
                    (folder / path.name).symlink_to(path)
        for stand_in in (tmp / f"bin-{missing}" / name for name in ["dnf", "zypper", "pacman", "apt-get", "sudo"]):
            stand_in.unlink(missing_ok=True)
            stand_in.write_text(STAND_IN)
            stand_in.chmod(0o755)

    def setup(os_release, *arguments, command="scripts/setup-deps.sh", missing=True):
        (tmp / "os-release").write_text(os_release)
        (tmp / "record").write_text("")
        result = run([tmp / "repo" / command, *arguments], os.environ, PATH=str(tmp / f"bin-{missing}"),
                     PKG_CONFIG_LIBDIR=str(tmp / f"pc-{missing}"), ORVAN_OS_RELEASE=str(tmp / "os-release"),
                     ORVAN_RECORD=str(tmp / "record"), ORVAN_SOURCES=str(REPO / ".deps/downloads"))
        return result, (tmp / "record").read_text().splitlines()

    setup.repo = tmp / "repo"
    return setup


# system: (its os-release, the calls recorded, what the set-up then says)
CAPABILITIES = "pkgconfig(xinerama) pkgconfig(wayland-client) pkgconfig(wayland-cursor) pkgconfig(wayland-egl) curl " \
               "xorg-x11-server-Xvfb"
DNF, STILL = f"dnf install -y {CAPABILITIES} tesseract tesseract-langpack-eng", "pc:xinerama still missing after"
FAMILIES = {  # the stand-ins install nothing, and the set-up must then stop
    "Fedora": ("ID=fedora\nVERSION_ID=41\n", [DNF], STILL),
    "Rocky Linux, by ID_LIKE": ('ID="rocky"\nID_LIKE="rhel centos fedora"\n', [DNF], STILL),
    "openSUSE Tumbleweed": ('ID="opensuse-tumbleweed"\nID_LIKE="opensuse suse"\n', [
        f"zypper --non-interactive install {CAPABILITIES} tesseract-ocr tesseract-ocr-traineddata-english"], STILL),
    "Arch": ("ID=arch\n", ["pacman -Syu --needed --noconfirm libxinerama wayland curl xorg-server-xvfb tesseract "
                           "tesseract-data-eng"], STILL),
    "Ubuntu": ("ID=ubuntu\nID_LIKE=debian\nVERSION_ID=24.04\n", [
        "apt-get update", "apt-get install -y --no-install-recommends -o Dpkg::Options::=--force-confdef -o "
        "Dpkg::Options::=--force-confold libxinerama-dev libwayland-dev curl xvfb tesseract-ocr tesseract-ocr-eng"],
               STILL),
    "an unknown system": ("ID=plan9\n", [], "has no package manager the set-up knows, and it lacks: pc:xinerama pc:"
                          "wayland-client pc:wayland-cursor pc:wayland-egl cmd:curl cmd:Xvfb cmd:tesseract tess:eng"),
}


@pytest.mark.parametrize("os_release, calls, says", FAMILIES.values(), ids=FAMILIES.keys())
def test_the_family_manager_is_asked_for_what_is_missing(system, os_release, calls, says):
    result, recorded = system(os_release, "--tests", "--lean")
    assert result.returncode == 1 and says in result.stderr, result.stderr
    # Arch installs only with a full upgrade: the set-up says so before it runs pacman.
    upgrade = "pacman -Syu upgrades every package of this system too"
    assert (upgrade in result.stdout) == any(call.startswith("pacman") for call in calls), result.stdout
    assert "command not found" not in result.stderr
    sudo = [] if os.geteuid() == 0 else ["sudo env DEBIAN_FRONTEND=noninteractive"]
    assert recorded == [line for call in calls for line in [*(f"{s} {call}" for s in sudo), call]]


def test_with_nothing_missing_it_builds_raylib_and_passes_the_tests_asking_no_one(system):
    result, recorded = system("ID=fedora\n", command="scripts/test.sh", missing=False)
    output = result.stdout + result.stderr
    assert result.returncode == 0 and recorded == [], output
    assert "command not found" not in output
    # The default build ran, lean, with its real windows; what needs Debian was skipped, a line each.
    assert len(re.findall(r"^== skipped on fedora: ", result.stdout, re.M)) == 7, output
    totals = json.loads((system.repo / "build/test-results.json").read_text())
    assert totals["failed"] == 0 and totals["passed"] > 30
    assert result.stdout.splitlines()[-1] == f"tests: {totals['passed']} passed, 0 failed"
    names = set(re.findall(r'<testcase name="([^"]+)"', (system.repo / "build/default/junit.xml").read_text()))
    assert {"RealWindow", "WaylandWindow", "Setup"} <= names and not any(n.startswith("Desktop.") for n in names)


def test_the_system_raylib_is_taken_when_asked_for_even_beside_an_earlier_build(tmp_path):
    """A raylib 6.0 package (an empty target) in system/ after the repository's .deps/prefix on CMAKE_PREFIX_PATH;
    the same build folder, configured again after the choice changed, looks again."""
    system = tmp_path / "system/lib/cmake/raylib"
    system.mkdir(parents=True)
    (system / "raylib-config.cmake").write_text("add_library(raylib INTERFACE IMPORTED)\n")
    (system / "raylib-config-version.cmake").write_text('set(PACKAGE_VERSION 6.0)\nset(PACKAGE_VERSION_COMPATIBLE 1)\n')
    if not (REPO / ".deps/prefix/lib/cmake/raylib").is_dir():
        pytest.fail("no raylib in .deps/prefix: run scripts/setup-deps.sh first")
    found = []
    for use_system in ("", "1", ""):
        result = run(["cmake", "-S", REPO, "-B", tmp_path / "build", "-DORVAN_BUILD_TESTS=OFF",
                      "-DORVAN_BUILD_BENCHMARKS=OFF", "-DORVAN_BUNDLE_RAYLIB=OFF", f"-DCMAKE_PREFIX_PATH={REPO}/.deps/prefix;{tmp_path}/system"],
                     os.environ, **({"ORVAN_USE_SYSTEM_RAYLIB": use_system} if use_system else {}))
        assert result.returncode == 0, result.stdout + result.stderr
        cache = (tmp_path / "build/CMakeCache.txt").read_text()
        found.append(re.search(r"^raylib_DIR:PATH=(.*)$", cache, re.M)[1])
    assert found == [f"{REPO}/.deps/prefix/lib/cmake/raylib", str(system), f"{REPO}/.deps/prefix/lib/cmake/raylib"]
