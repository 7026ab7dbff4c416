#!/usr/bin/env python3
"""Plants faults in the program one at a time and sees whether the tests
catch each: a measure of how much of the code the tests hold to account.

    scripts/plant_faults.py [--seed N] [--count N] [--jobs N]

It copies the checkout to a scratch folder, picks COUNT single-line faults
at random in src/ (a comparison turned around, a condition negated, a call
removed), and for each builds the program and its tests and runs the unit
and end-to-end tests (ctest -L 'unit|e2e'). A fault the build refuses does
not count; one that some test fails on, or that makes a test hang past its
time, is caught; the rest survive. It prints each fault with what became
of it, then the figures, and exits 0; the checkout itself is never
changed. The same seed plants the same faults in the same sources.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

COMPARISONS = {'==': '!=', '!=': '==', '<=': '>', '>=': '<', '<': '>=',
               '>': '<='}
# A comparison written with blanks around it: not a template's brackets,
# a shift, an arrow or an include.
COMPARISON = re.compile(r'(?<=\s)(==|!=|<=|>=|<|>)(?=\s)')
CONDITION = re.compile(r'\b(if|while) \(')
# A statement that is a call and nothing else: `Name(...);`, `a.b(...);`.
CALL = re.compile(r'^\s*(?:\(void\))?[A-Za-z_][\w:.>-]*\([^;]*\);\s*$')


def code_lines(path):
    """The lines of `path` that hold code: no comment, no directive, no
    line inside a raw string."""
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for number, line in enumerate(lines):
        stripped = line.strip()
        if not stripped or stripped.startswith(('//', '#', '*', '/*')):
            continue
        yield number, line


def faults_in(path):
    """Every fault this script can plant in `path`: (line, new text, what)."""
    faults = []
    for number, line in code_lines(path):
        code = line.split('//')[0]
        if '"' in code:
            continue  # a text: a fault there is a test of the text alone
        for match in COMPARISON.finditer(code):
            op = match.group(1)
            new = code[:match.start()] + COMPARISONS[op] + code[match.end():]
            faults.append((number, new, f'{op} made {COMPARISONS[op]}'))
        for match in CONDITION.finditer(code):
            start = match.end()
            depth, end = 1, start
            while end < len(code) and depth > 0:
                depth += {'(': 1, ')': -1}.get(code[end], 0)
                end += 1
            if depth != 0:
                continue  # the condition goes on past the line
            cond = code[start:end - 1]
            new = code[:start] + '!(' + cond + ')' + code[end - 1:]
            faults.append((number, new, f'{match.group(1)} condition negated'))
        if CALL.match(code) and not code.strip().startswith('return'):
            indent = code[:len(code) - len(code.lstrip())]
            faults.append((number, indent + ';', 'call removed'))
    return faults


def run(command, cwd, timeout=None):
    try:
        return subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return 'timeout'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--count', type=int, default=30)
    parser.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    top = subprocess.check_output(['git', 'rev-parse', '--show-toplevel'],
                                  text=True).strip()
    scratch = tempfile.mkdtemp(prefix='colweave-faults-')
    tree = os.path.join(scratch, 'tree')
    build = os.path.join(scratch, 'build')
    try:
        files = [name for name in subprocess.check_output(
            ['git', 'ls-files', '-z'], cwd=top, text=True).split('\0') if name]
        for name in files:
            os.makedirs(os.path.dirname(os.path.join(tree, name)) or tree,
                        exist_ok=True)
            shutil.copy2(os.path.join(top, name), os.path.join(tree, name))
        if run(['cmake', '-S', tree, '-B', build, '-G', 'Ninja',
                '-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DCOLWEAVE_TESTS=ON',
                # A planted fault that makes a test hang counts as caught
                # after a minute; the full suite runs in well under that.
                '-DCOLWEAVE_TEST_TIMEOUT=60'],
               tree) != 0 or run(['ninja', '-C', build], tree) != 0:
            sys.exit('plant_faults: the unchanged program does not build')

        sources = sorted(n for n in files if n.startswith('src/') and
                         n.endswith(('.cc', '.h')))
        every = [(name, fault) for name in sources
                 for fault in faults_in(os.path.join(tree, name))]
        chosen = random.Random(args.seed).sample(every,
                                                 min(args.count, len(every)))
        caught = survived = refused = 0
        for name, (number, new, what) in chosen:
            path = os.path.join(tree, name)
            with open(path, encoding='utf-8') as f:
                original = f.read()
            lines = original.split('\n')
            old = lines[number]
            lines[number] = new
            with open(path, 'w', encoding='utf-8') as f:
                f.write('\n'.join(lines))
            try:
                if run(['ninja', '-C', build], tree) != 0:
                    verdict = 'does not build'
                    refused += 1
                else:
                    result = run(['ctest', '--test-dir', build, '-L',
                                  'unit|e2e', '-j', str(args.jobs),
                                  '--stop-on-failure'],
                                 tree, timeout=1800)
                    if result == 0:
                        verdict = 'SURVIVED'
                        survived += 1
                    else:
                        verdict = 'caught'
                        caught += 1
            finally:
                with open(path, 'w', encoding='utf-8') as f:
                    f.write(original)
            print(f'{verdict:15} {name}:{number + 1}: {what}\n'
                  f'                  was: {old.strip()}\n'
                  f'                  now: {new.strip()}', flush=True)
        built = caught + survived
        rate = 100.0 * caught / built if built else 0.0
        print(f'\nseed {args.seed}: {len(chosen)} faults, {refused} refused by '
              f'the build; of {built} built, {caught} caught ({rate:.0f}%), '
              f'{survived} survived')
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
