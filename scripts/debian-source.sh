# Sourced by the scripts that cross-build a library for Windows from Debian's own source.
# The cache that outlives clones: cross-built libraries and their sources, one folder
# per package and version, reused by every later run.
KQ_CACHE=${KQ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kqiface}

# kq_debian_source PACKAGE DEST: unpacks the source of PACKAGE, as the archive the
# machine already uses carries it, into DEST/<package>-<version>/ and prints that
# folder. A source list of its own (deb-src for every deb entry of the system's
# sources) keeps the system's apt sources and lists as they were. Fails naming the step.
kq_debian_source() {
    local package=$1 dest=$2 apt_dir
    apt_dir="$KQ_CACHE/apt"
    mkdir -p "$apt_dir/lists/partial" "$dest"
    # deb-src lines for the archives the deb entries name, from both formats of sources.
    {
        grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed 's/^deb /deb-src /'
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            awk 'BEGIN { RS = ""; FS = "\n" }
                 {
                   types = uris = suites = comps = signed = "";
                   for (i = 1; i <= NF; i++) {
                     if ($i ~ /^Types:/) types = substr($i, 7);
                     else if ($i ~ /^URIs:/) uris = substr($i, 6);
                     else if ($i ~ /^Suites:/) suites = substr($i, 8);
                     else if ($i ~ /^Components:/) comps = substr($i, 12);
                     else if ($i ~ /^Signed-By:/) signed = substr($i, 11);
                   }
                   if (types !~ /deb/) next;
                   gsub(/^ +| +$/, "", signed);
                   n = split(suites, s, " ");
                   m = split(uris, u, " ");
                   for (j = 1; j <= m; j++) for (k = 1; k <= n; k++)
                     printf "deb-src %s%s %s%s\n", (signed != "" ? "[signed-by=" signed "] " : ""), u[j], s[k], comps;
                 }' "$f"
        done
    } | sort -u > "$apt_dir/sources.list"
    local opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
                -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::archives=$apt_dir/archives"
                -o "APT::Get::List-Cleanup=0" -o "APT::Sandbox::User=root")
    if ! apt-get "${opts[@]}" update -qq >&2; then
        echo "== fetching the source of $package failed: the package lists did not download ==" >&2
        return 1
    fi
    if ! (cd "$dest" && apt-get "${opts[@]}" source -qq "$package" >&2); then
        echo "== fetching the source of $package failed: apt-get source did not complete ==" >&2
        return 1
    fi
    local dir
    dir=$(find "$dest" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | sort | tail -n 1)
    [ -n "$dir" ] || { echo "== the source of $package did not unpack in $dest ==" >&2; return 1; }
    echo "$dir"
}

# kq_windows_libtelnet: exports KQ_LIBTELNET_SOURCE, libtelnet's source for the Windows
# build's rfc2217://, from Debian's source package when the archive serves it (kept in the
# cache); without it that build leaves RFC 2217 out and says so when asked for it.
kq_windows_libtelnet() {
    if [ -z "${KQ_LIBTELNET_SOURCE:-}" ]; then
        KQ_LIBTELNET_SOURCE=$(find "$KQ_CACHE/src" -maxdepth 1 -type d -name 'libtelnet-*' 2>/dev/null |
            sort | tail -n 1) || KQ_LIBTELNET_SOURCE=
        [ -n "$KQ_LIBTELNET_SOURCE" ] ||
            KQ_LIBTELNET_SOURCE=$(kq_debian_source libtelnet "$KQ_CACHE/src" 2>/dev/null) ||
            echo "== libtelnet's source is not to be had: the Windows build leaves rfc2217:// out =="
        export KQ_LIBTELNET_SOURCE
    fi
}
