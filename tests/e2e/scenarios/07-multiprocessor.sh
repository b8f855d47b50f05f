#!/usr/bin/env bash
# Three processor boards in a chain 0-1-2, joined by optical-link cables and
# started together from a topology file: each prints its links (partner
# serial, processor and link as the network scan found them), a trigger
# fired on processor 0 reaches processors 1 and 2 over the trigger tree,
# and a cut cable shows as lost at both of its ends.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 07-multiprocessor 60 alvor_mp_fwprg
fail() { echo "07-multiprocessor: $*" >&2; exit 1; }

cat > "$work/chain.top" <<'TOP'
# name   serial program        kind   present
board alvor1 5001 alvor_mp_fwprg member yes
board alvor2 5002 alvor_mp_fwprg member yes
board alvor3 5003 alvor_mp_fwprg member yes
cable 0:1-1:0
cable 1:2-2:3
TOP
echo "== starting the chain 0-1-2"
"$build/bin/boardrunner" --network "$work/chain.top" 2> "$work/runner.log" &
runner=$!
for b in alvor1 alvor2 alvor3; do
  $view $b --wait-board --wait-message "passed the barrier" > /dev/null ||
    fail "$b did not pass the barrier"
done
for b in alvor1 alvor2 alvor3; do
  $view $b --links | tee "$work/links-$b.txt"
done
grep -q "link 1: serial 5002 CPU 1 link 0 \[signal\]" "$work/links-alvor1.txt" || fail "alvor1 link 1"
grep -q "link 2: serial 5003 CPU 2 link 3 \[signal\]" "$work/links-alvor2.txt" || fail "alvor2 link 2"
grep -q "link 3: serial 5002 CPU 1 link 2 \[signal\]" "$work/links-alvor3.txt" || fail "alvor3 link 3"

echo "== a trigger of processor 0"
$view alvor1 --write mp_fire 1
for b in alvor2 alvor3; do
  ok=
  for _ in $(seq 1 200); do
    if $view $b --read mp_trigger0 | grep -q "= 1 "; then ok=1; break; fi
    sleep 0.05
  done
  [[ -n "$ok" ]] || fail "the trigger did not reach $b"
  $view $b --read mp_trigger0
done

echo "== cutting the cable between processors 1 and 2"
$view alvor2 --cut 2
for b in alvor2 alvor3; do
  l=$([[ $b == alvor2 ]] && echo 2 || echo 3)
  ok=
  for _ in $(seq 1 200); do
    if $view $b --links | grep -q "link $l: not connected \[cut\]"; then ok=1; break; fi
    sleep 0.05
  done
  [[ -n "$ok" ]] || fail "$b still sees its partner on link $l"
  $view $b --links
done
echo "07-multiprocessor: ok"
