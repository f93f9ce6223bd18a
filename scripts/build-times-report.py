#!/usr/bin/env python3
"""Report of scripts/build-times.sh: CPU time of the build by translation unit and by target."""
import collections
import sys

log = sys.argv[1]
jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 0
units = []  # (cpu, wall, kind, output)
extra = {}
for line in open(log):
    parts = line.split()
    if len(parts) != 5:
        continue
    kind, out, wall, user, syst = parts
    if kind in ('ui', 'wall'):
        extra[kind] = float(wall)
        continue
    units.append((float(user) + float(syst), float(wall), kind, out))

def target_of(out):
    # CMake objects live in <dir>/CMakeFiles/<target>.dir/<file>.o
    if 'CMakeFiles/' in out:
        return out.split('CMakeFiles/')[1].split('.dir/')[0]
    return out.split('/')[-1]

compile_cpu = sum(u[0] for u in units if u[2] == 'compile')
link_cpu = sum(u[0] for u in units if u[2] == 'link')
print(f"translation units: {sum(1 for u in units if u[2] == 'compile')}, "
      f"links: {sum(1 for u in units if u[2] == 'link')}")
print(f"CPU time: compile {compile_cpu/60:.1f} min, link {link_cpu/60:.1f} min, "
      f"total {(compile_cpu + link_cpu)/60:.1f} min")
if 'ui' in extra:
    print(f"page build (wall): {extra['ui']:.0f} s")
if 'wall' in extra:
    print(f"C++ wall time here{f' with -j{jobs}' if jobs else ''}: {extra['wall']/60:.1f} min")
longest = max((u[0] for u in units), default=0)
est2 = max((compile_cpu + link_cpu) / 2, longest)
print(f"estimated C++ build on 2 idle cores: {est2/60:.1f} min (CPU time / 2)")
print()
print("slowest translation units (CPU s):")
for cpu, wall, kind, out in sorted(units, reverse=True)[:30]:
    print(f"  {cpu:7.1f}  {kind:7s} {out}")
by_target = collections.defaultdict(lambda: [0.0, 0])
for cpu, wall, kind, out in units:
    t = by_target[target_of(out)]
    t[0] += cpu
    t[1] += 1
print()
print("targets by CPU time (s, units):")
for name, (cpu, n) in sorted(by_target.items(), key=lambda kv: -kv[1][0])[:30]:
    print(f"  {cpu:7.1f}  {n:3d}  {name}")
