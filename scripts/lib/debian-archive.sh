# SPDX-License-Identifier: MIT
# The Debian archives this machine's apt reads, as its last apt-get update
# fetched them (no archive's address is written in the repository). Sourced by
# scripts/lib/sources.sh and scripts/fresh-machine.sh.
#   debian_codename   the release this machine runs (bookworm, trixie, ...)
#   debian_archives   "URI/ SUITE" for each source of binary packages of main
#   debian_mirror     the URI of this machine's release, else the first of any
#                     release (not -updates or -security), or status 1

# shellcheck disable=SC1091 # a system file
debian_codename() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }

debian_archives() {
    # shellcheck disable=SC2016 # $(...) are apt format fields, not expansions
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' 2>/dev/null |
        awk '$3 == "main" { sub(/\/+$/, "", $1); line = $1 "/ " $2 } $3 == "main" && !seen[line]++ { print line }'
}

debian_mirror() {
    debian_archives | awk -v release="$(debian_codename)" '
        $2 == release { mine = $1; exit }
        $2 !~ /-/ && any == "" { any = $1 }
        END { if (mine == "" && any == "") exit 1; print(mine != "" ? mine : any) }'
}
