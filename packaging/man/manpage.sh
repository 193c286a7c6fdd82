#!/usr/bin/env bash
# Makes the section 1 manual page of an installed program, gzip-compressed:
# the NAME, SYNOPSIS, DESCRIPTION, EXIT STATUS and SEE ALSO from the program's
# block in programs.txt, and the OPTIONS from what `PROGRAM --help` prints, so
# the page and --help never differ. When --help does not answer (it fails or
# prints nothing) the block's own "options:" stand in.
# Usage: manpage.sh PROGRAM NAME VERSION PROGRAMS_TXT OUTPUT.gz
set -euo pipefail
program=$1 name=$2 version=$3 texts=$4 output=$5

help=$(mktemp)
page=$(mktemp)
trap 'rm -f "$help" "$page"' EXIT
# No terminal, no store: --help needs neither, and nothing may wait for input.
if ! timeout 10 env -u ZUDP11PATH "$program" --help < /dev/null > "$help" 2> /dev/null || ! [ -s "$help" ]; then
  : > "$help"
fi

awk -v name="$name" -v version="$version" -v helpfile="$help" '
  # Roff: backslashes written out, minus signs as such, no line taken for a request.
  function roff(line) {
    gsub(/\\/, "\\e", line)
    gsub(/-/, "\\-", line)
    if (line ~ /^[.\047]/) line = "\\&" line
    return line
  }
  # The paragraphs of a text, a blank line between two.
  function paragraphs(text,    n, lines, i) {
    n = split(text, lines, "\n")
    for (i = 1; i <= n; ++i) print (lines[i] == "" ? ".PP" : roff(lines[i]))
  }
  function preformatted(text,    n, lines, i) {
    print ".nf"
    n = split(text, lines, "\n")
    for (i = 1; i <= n; ++i) print roff(lines[i])
    print ".fi"
  }
  /^#/ { next }
  /^== / { block = substr($0, 4); field = ""; next }
  match($0, /^(name|synopsis|description|options|exit|see|family):/) {
    field = substr($0, 1, RLENGTH - 1)
    rest = substr($0, RLENGTH + 1)
    sub(/^ /, "", rest)
    value[block, field] = rest
    next
  }
  field != "" { value[block, field] = value[block, field] (value[block, field] == "" ? "" : "\n") $0 }
  END {
    if (value[name, "name"] == "") { print "manpage.sh: no block for " name > "/dev/stderr"; exit 1 }
    for (key in value) sub(/\n+$/, "", value[key])
    family = value[name, "family"]

    # What --help printed: its usage lines, up to the first blank line, are
    # the synopsis; the rest are the options.
    usage = ""; options = ""; inUsage = 0; lineNo = 0
    while ((getline line < helpfile) > 0) {
      if (++lineNo == 1 && tolower(line) ~ /^usage:/) { inUsage = 1; sub(/^[Uu][Ss][Aa][Gg][Ee]: */, "", line) }
      if (inUsage && line == "") { inUsage = 0; continue }
      if (inUsage) usage = usage (usage == "" ? "" : "\n") line
      else options = options (options == "" && line == "" ? "" : (options == "" ? "" : "\n") line)
    }
    sub(/\n+$/, "", options)
    if (lineNo == 0) options = value[name, "options"]

    printf ".TH %s 1 \"\" \"zudP11 %s\" \"User Commands\"\n", toupper(name), version
    print ".SH NAME"
    print name " \\- " roff(value[name, "name"])
    print ".SH SYNOPSIS"
    preformatted(usage != "" ? usage : value[name, "synopsis"])
    print ".SH DESCRIPTION"
    paragraphs(value[name, "description"])
    if (family != "") { print ".PP"; paragraphs(value[family, "description"]) }
    print ".SH OPTIONS"
    preformatted(options)
    print ".SH EXIT STATUS"
    paragraphs(value[name, "exit"] != "" ? value[name, "exit"] : value[family, "exit"])
    print ".SH SEE ALSO"
    print roff(value[name, "see"] != "" ? value[name, "see"] : value[family, "see"])
  }' "$texts" > "$page"
gzip -9n < "$page" > "$output"
