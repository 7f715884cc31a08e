#!/usr/bin/env bash
# Signs Windows programs (Authenticode, SHA-256 digest) with osslsigncode, in place, when a
# certificate and its private key are given; without them it does nothing and succeeds.
#
#   ZOL_SIGN_CERT           the code-signing certificate (PEM or DER; may hold the chain)
#   ZOL_SIGN_KEY            its private key (PEM or DER)
#   ZOL_SIGN_PASSWORD_FILE  a file whose first line is the key's password, for an encrypted key
#
# The password is only ever read from that file by osslsigncode itself: it is never on a command
# line, in the environment or in a log. No time stamp is added (the build has no network); a
# signature without one is valid as long as the certificate is.
#
# usage: sign.sh FILE.exe...
set -euo pipefail
cert=${ZOL_SIGN_CERT:-}
key=${ZOL_SIGN_KEY:-}
password_file=${ZOL_SIGN_PASSWORD_FILE:-}

if [ -z "$cert" ] && [ -z "$key" ]; then
  exit 0
fi
say() { echo "sign.sh: $*" >&2; }
if [ -z "$cert" ] || [ -z "$key" ]; then
  say "ZOL_SIGN_CERT and ZOL_SIGN_KEY are needed together (one of them is empty)"
  exit 1
fi
for f in "$cert" "$key" ${password_file:+"$password_file"}; do
  [ -r "$f" ] || { say "cannot read $f"; exit 1; }
done
osslsigncode=$(command -v osslsigncode) || { say "osslsigncode is not installed (scripts/windows-deps)"; exit 1; }

for file in "$@"; do
  signed="$file.signed"
  log="$file.sign.log"
  args=(sign -certs "$cert" -key "$key" -h sha256 -n "ZOL KE Firmware Update")
  [ -n "$password_file" ] && args+=(-readpass "$password_file")
  args+=(-in "$file" -out "$signed")
  if ! "$osslsigncode" "${args[@]}" </dev/null >"$log" 2>&1; then
    say "signing $file failed:"
    cat "$log" >&2
    rm -f "$signed" "$log"
    exit 1
  fi
  rm -f "$log"
  mv -f "$signed" "$file"
done
