# Sourced by the measuring scripts: the dtk binaries named on their command line (default
# build/dtk), each checked and made absolute, in the array `resolved`.
binaries=("$@")
[[ ${#binaries[@]} -gt 0 ]] || binaries=(build/dtk)
resolved=()
for dtk in "${binaries[@]}"; do
  if [[ ! -x "$dtk" ]]; then
    echo "no dtk binary at $dtk (give its path as an argument)" >&2
    exit 2
  fi
  resolved+=("$(realpath "$dtk")")
done
