# SPDX-License-Identifier: MIT
# The system's packages, through its own package manager (docs/setup.md, Other
# systems). Sourced by scripts/setup-deps.sh (run_logged, say, die), test.sh and
# web.sh. os_id: ID and ID_LIKE of /etc/os-release (or ORVAN_OS_RELEASE=FILE).

os_id() {
    # shellcheck disable=SC1090,SC1091 # a system file
    (. "${ORVAN_OS_RELEASE:-/etc/os-release}" 2>/dev/null && echo "${ID:-unknown}${ID_LIKE:+ $ID_LIKE}") || echo unknown
}

on_debian() { [[ $(os_id) == debian* ]]; }

os_family() {
    local id
    for id in $(os_id); do
        case $id in debian | ubuntu) echo apt && return ;; fedora | rhel) echo dnf && return ;;
            opensuse* | suse) echo zypper && return ;; arch) echo pacman && return ;; esac
    done
}

# present NEED: whether this system has NEED of families.list.
present() {
    case $1 in
        pc:*) pkg-config --exists "${1#pc:}" 2>/dev/null ;;
        cmd:*) command -v "${1#cmd:}" >/dev/null ;;
        py:*) /usr/bin/python3 -c "import ${1#py:}" 2>/dev/null ;;
        lib:*) compgen -G "/usr/lib*/${1#lib:}" >/dev/null || compgen -G "/usr/lib/*/${1#lib:}" >/dev/null ;;
        tess:*) tesseract --list-langs 2>/dev/null | grep -qx "${1#tess:}" ;;
    esac
}

install_packages() {
    local family pkg need missing=() packages=() wanted=()
    family=$(os_family)
    if on_debian; then
        mapfile -t wanted < <(cd "$REPO/scripts/packages" && sed 's/#.*//' "${@/%/.list}" | awk -v arch="$(dpkg --print-architecture)" '
            NF == 0 { next }
            $2 !~ /^\[/ { print $1; next }
            { gsub(/[][]/, " "); for (i = 2; i <= NF; i++) if ($i == arch) { print $1; next } }')
        for pkg in "${wanted[@]}"; do
            [[ $(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null) == *" ok installed" ]] || packages+=("$pkg")
        done
        missing=("${packages[@]}")
    else
        # Each need of the lists with the package of the family's column, which the header line names.
        while read -r need pkg; do present "$need" || { missing+=("$need"); packages+=("$pkg"); }; done < <(awk \
            -v f="${family:-none}" -v lists=" $* " '$2 == "LIST" { for (i = 4; i <= NF; i++) if ($i == f) col = i - 1 }
            !/^#/ && NF && index(lists, " " $1 " ") { print $2, (col ? $col : "-") }' "$REPO/scripts/packages/families.list")
        mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk 'NF && $0 != "-" && !seen[$0]++')
        [[ -n $family || ${#missing[@]} -eq 0 ]] ||
            die "this system ($(os_id)) has no package manager the set-up knows, and it lacks: ${missing[*]} (scripts/packages/families.list says what each is); install them, then run this again"
    fi
    ((${#missing[@]})) || { say "packages: nothing missing for $*"; return 0; }

    local sudo=() manager started=$SECONDS
    ((EUID == 0)) || { command -v sudo >/dev/null || die "not root and no sudo: cannot install ${packages[*]}"
        sudo=(sudo env DEBIAN_FRONTEND=noninteractive); }
    say "packages ($family): installing ${packages[*]}"
    case $family in
        # No one is there to answer dpkg's question about a configuration file
        # changed on this machine: keep the machine's version, as its owner chose.
        apt) run_logged packages "${sudo[@]}" apt-get update
            manager=(apt-get install -y --no-install-recommends -o Dpkg::Options::=--force-confdef
                -o Dpkg::Options::=--force-confold) ;;
        dnf) manager=(dnf install -y) ;;
        zypper) manager=(zypper --non-interactive install) ;;
        # Arch supports no partial upgrade: installing means syncing the
        # package database and upgrading the whole system with it.
        pacman) manager=(pacman -Syu --needed --noconfirm)
            say "packages (pacman): Arch installs only on an up-to-date system, so pacman -Syu upgrades every package of this system too" ;;
    esac
    ((${#packages[@]} == 0)) || run_logged packages "${sudo[@]}" "${manager[@]}" "${packages[@]}"
    for need in "${missing[@]}"; do [[ $need != *:* ]] || present "$need" ||
        die "$need still missing after ${manager[0]} installed ${packages[*]}"; done
    say "packages: ${#packages[@]} installed in $((SECONDS - started)) s ($*)"
}
