#!/usr/bin/env bash
# A data folder as a switch to another account cut short leaves it, beside
# steps that cannot be read: the database is parked, its screenshots are not.
set -eu
data=$1/.local/share/com.fernquill.journal
a=aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa
mkdir -p "$data/accounts/$a" "$data/screenshots/2026/01"
printf 'SQLite format 3' >"$data/accounts/$a/fernquill.db"
printf 'png' >"$data/screenshots/2026/01/a.png"
printf '%s' "$a" >"$data/account-owner"
printf 'bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb' >"$data/account-switch"
printf '[]' >"$data/account-switch-steps"
