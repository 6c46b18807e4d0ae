# SPDX-License-Identifier: MIT
"""The set-up on systems other than Debian, simulated here: ORVAN_OS_RELEASE names the system, PATH holds this
machine's commands but none of apt's or dpkg's, with stand-ins for dnf, zypper, pacman, apt-get (Ubuntu) and sudo
that record how they are called, and pkg-config sees this machine's modules less those a case takes away. Each family's
manager must be asked for exactly what is missing, by that family's names; an unknown system gets one message."""
import json
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
STAND_IN = '#!/bin/sh\necho "${0##*/} $*" >>"$ORVAN_RECORD"\n[ "${0##*/}" != sudo ] || exec "$@"\n'
# Taken away: three modules (with wayland-cursor, which needs wayland-client, one package on Arch and Ubuntu), a
# command of the program's and two of the tests' (without tesseract its English data is missing too).
MISSING_MODULES, MISSING_COMMANDS = ["xinerama", "wayland-client", "wayland-egl"], ["curl", "Xvfb", "tesseract"]


@pytest.fixture(scope="module")
def system(tmp_path_factory):
    """A copy of the repository, PATH folders and pkg-config folders as described above, each with and without what
    the cases take away; returns run(os_release, *arguments, command, missing) -> (result, recorded calls)."""
    tmp_path = tmp_path_factory.mktemp("system")
    shutil.copytree(REPO, tmp_path / "repo", ignore=shutil.ignore_patterns(".git", ".deps", "build*"))
    folders = {missing: (tmp_path / f"bin-{missing}", tmp_path / f"pkgconfig-{missing}") for missing in (True, False)}
    for missing, (bin_dir, pc_dir) in folders.items():
        bin_dir.mkdir()
        pc_dir.mkdir()
        for tool in [*Path("/usr/local/bin").iterdir(), *Path("/usr/bin").iterdir(), *Path("/usr/sbin").iterdir()]:
            name = tool.name
            if not name.startswith(("apt", "dpkg")) and not (missing and name in MISSING_COMMANDS) and \
                    not (bin_dir / name).exists():
                (bin_dir / name).symlink_to(tool)
        for name in ["dnf", "zypper", "pacman", "apt-get", "sudo"]:
            (bin_dir / name).unlink(missing_ok=True)
            (bin_dir / name).write_text(STAND_IN)
            (bin_dir / name).chmod(0o755)
        for module in [*Path("/usr").glob("*/pkgconfig/*.pc"), *Path("/usr/lib").glob("*/pkgconfig/*.pc")]:
            if not (missing and module.stem in MISSING_MODULES) and not (pc_dir / module.name).exists():
                (pc_dir / module.name).symlink_to(module)

    def run(os_release, *arguments, command="scripts/setup-deps.sh", missing=True):
        (tmp_path / "os-release").write_text(os_release)
        record = tmp_path / "record"
        record.write_text("")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ORVAN_", "PKG_CONFIG"))
               and k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
        env.update(PATH=str(folders[missing][0]), PKG_CONFIG_LIBDIR=str(folders[missing][1]),
                   ORVAN_OS_RELEASE=str(tmp_path / "os-release"), ORVAN_RECORD=str(record),
                   ORVAN_SOURCES=str(REPO / ".deps/downloads"))
        result = subprocess.run([tmp_path / "repo" / command, *arguments], env=env, text=True, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=900)
        return result, record.read_text().splitlines()

    run.repo = tmp_path / "repo"
    return run


SUDO = [] if os.geteuid() == 0 else ["sudo env DEBIAN_FRONTEND=noninteractive"]
# system: (its os-release, the calls recorded; None: no family known)
CAPABILITIES = "pkgconfig(xinerama) pkgconfig(wayland-client) pkgconfig(wayland-cursor) pkgconfig(wayland-egl) curl " \
               "xorg-x11-server-Xvfb"
FAMILIES = {
    "Fedora": ("ID=fedora\nVERSION_ID=41\n", [f"dnf install -y {CAPABILITIES} tesseract tesseract-langpack-eng"]),
    "Rocky Linux, by ID_LIKE": ('ID="rocky"\nID_LIKE="rhel centos fedora"\n', [
        f"dnf install -y {CAPABILITIES} tesseract tesseract-langpack-eng"]),
    "openSUSE Tumbleweed": ('ID="opensuse-tumbleweed"\nID_LIKE="opensuse suse"\n', [
        f"zypper --non-interactive install {CAPABILITIES} tesseract-ocr tesseract-ocr-traineddata-english"]),
    "Arch": ("ID=arch\n", [
        "pacman -S --needed --noconfirm libxinerama wayland curl xorg-server-xvfb tesseract tesseract-data-eng"]),
    "Ubuntu": ("ID=ubuntu\nID_LIKE=debian\nVERSION_ID=24.04\n", [
        "apt-get update", "apt-get install -y --no-install-recommends -o Dpkg::Options::=--force-confdef "
        "-o Dpkg::Options::=--force-confold libxinerama-dev libwayland-dev curl xvfb tesseract-ocr tesseract-ocr-eng"]),
    "an unknown system": ("ID=plan9\n", None),
}


@pytest.mark.parametrize("os_release, calls", FAMILIES.values(), ids=FAMILIES.keys())
def test_the_family_manager_is_asked_for_what_is_missing(system, os_release, calls):
    result, recorded = system(os_release, "--tests", "--lean")
    assert result.returncode == 1, result.stdout + result.stderr
    assert "command not found" not in result.stderr
    if calls is None:
        assert recorded == []
        lacks = "pc:xinerama pc:wayland-client pc:wayland-cursor pc:wayland-egl cmd:curl cmd:Xvfb cmd:tesseract " \
                "tess:eng"
        assert f"has no package manager the set-up knows, and it lacks: {lacks}" in result.stderr
        return
    # The stand-ins install nothing, so the set-up must say so rather than go on.
    assert "pc:xinerama still missing after" in result.stderr, result.stderr
    assert [call.replace("sudo env DEBIAN_FRONTEND=noninteractive ", "") for call in recorded
            if not call.startswith("sudo")] == calls
    assert len(recorded) == len(calls) * (1 + len(SUDO))


def test_with_nothing_missing_it_builds_raylib_and_passes_the_tests_asking_no_one(system):
    result, recorded = system("ID=fedora\n", command="scripts/test.sh", missing=False)
    output = result.stdout + result.stderr
    assert result.returncode == 0 and recorded == [], output
    assert "command not found" not in output
    # The default build ran, lean, with its real windows; what needs Debian was skipped, a line each.
    assert re.search(r"^   default: \d+ s$", result.stdout, re.M), output
    assert len(re.findall(r"^== skipped on fedora: ", result.stdout, re.M)) == 7, output
    totals = json.loads((system.repo / "build/test-results.json").read_text())
    assert totals["failed"] == 0 and totals["passed"] > 30
    assert result.stdout.splitlines()[-1] == f"tests: {totals['passed']} passed, 0 failed"
    names = {case.get("name") for case in ET.parse(system.repo / "build/default/junit.xml").iter("testcase")}
    assert {"RealWindow", "WaylandWindow", "Setup"} <= names and not any(n.startswith("Desktop.") for n in names)
