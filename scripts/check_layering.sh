#!/usr/bin/env bash
# Checks who includes whom: a folder of src/ only itself and the folders below it, the example only the public
# header, and nothing but platform/ the operating system.
source "$(dirname "$0")/common.sh"
cd "$root"

layers=(api pipeline analysis filters bitstream kernels common platform)
system_headers='windows\.h|unistd\.h|pthread\.h|sys/.*|thread|mutex|condition_variable'
faults=0

# only_includes FOLDER PATTERN: every quoted include in FOLDER matches PATTERN.
only_includes() {
  if grep -rnE '^\s*#\s*include\s*"' "$1" | grep -vE "include\s*\"($2)\""; then faults=1; fi
}

for folder in src/*/; do
  [[ " ${layers[*]} " == *" $(basename "$folder") "* ]] || fail "$folder has no place among the layers"
done

for i in "${!layers[@]}"; do
  allowed=$(IFS='|' && echo "${layers[*]:i}")
  ((i > 0)) || allowed+='|qxhevc'
  only_includes "src/${layers[i]}" "($allowed)/[^/]+"
done
only_includes include 'qxhevc/[^/]+'
only_includes examples '(qxhevc/)?[^/]+'
if grep -rnE --exclude-dir=platform "^\s*#\s*include\s*<($system_headers)>" src include; then faults=1; fi

((faults == 0)) || fail "the includes above break the layering (top to bottom: ${layers[*]})"
echo "The layering holds."
