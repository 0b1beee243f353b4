#!/usr/bin/env python3
"""Races another member of the user's group runs against the program, as two real users.

The user and another member of her group share a folder (mode 2775, no sticky bit, as teams
use). While the user's job runs, the other member renames what is in the shared folder and puts
links or folders of his own in its place, or renames a link of hers there onto a name she uses.
A race is harmful when anything in the user's private folder is written, moved, replaced or
deleted, when anything of her private folder is read into a place he can read (an archive, a
folder), when the other member gets to read anything of hers, or when the user's job reports
success with his content. A clear failure is a sound outcome, and so is success with everything
where she asked.

Run as root (it makes two accounts, bv-user and bv-other, and a group bv-team, when missing):

    bench/scripts/shared-folder-races.py [--runs N] [--only NAME ...]

BUILD_DIR (<repo>/build) names the build whose brimvale-bench and brimvale are run. Each race
prints one line a run and a verdict; the script exits 1 when any run was harmful.
"""

import argparse
import grp
import os
import pwd
import random
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get('BUILD_DIR', os.path.join(REPO, 'build'))
BENCH = os.path.join(BUILD, 'bin', 'brimvale-bench')
APP = os.path.join(BUILD, 'bin', 'brimvale')
USER, OTHER, TEAM = 'bv-user', 'bv-other', 'bv-team'
HOME = '/home/' + USER


def sh(*args, **kw):
    return subprocess.run(list(args), check=True, **kw)


def ensure_accounts():
    try:
        grp.getgrnam(TEAM)
    except KeyError:
        sh('groupadd', TEAM)
    for name, extra in ((USER, ['-m', '-d', HOME, '-G', TEAM]),
                        (OTHER, ['-M', '-N', '-g', TEAM])):
        try:
            pwd.getpwnam(name)
        except KeyError:
            sh('useradd', *extra, '-s', '/bin/sh', name)
    os.chmod(HOME, 0o711)


def user_env(extra=None):
    env = {
        'HOME': HOME, 'USER': USER, 'LOGNAME': USER, 'PATH': '/usr/local/bin:/usr/bin:/bin',
        'LANG': 'C.UTF-8', 'QT_QPA_PLATFORM': 'offscreen', 'TMPDIR': '/tmp',
    }
    env.update(extra or {})
    return env


def as_user(name, args, env=None, stdin=None, timeout=300):
    gid = TEAM if name == OTHER else USER
    cmd = ['setpriv', '--reuid=' + name, '--regid=' + gid, '--init-groups', '--'] + args
    try:
        return subprocess.run(cmd, env=env or user_env(), input=stdin, capture_output=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(cmd, 124, b'', b'timed out')


def start_other(code, args):
    """The other member's script, started at once; its findings come back on stdout."""
    program = textwrap.dedent(code)
    cmd = ['setpriv', '--reuid=' + OTHER, '--regid=' + TEAM, '--init-groups', '--',
           'python3', '-c', program] + list(args)
    return subprocess.Popen(cmd, env={'PATH': '/usr/bin:/bin'}, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def finish(other, timeout=120):
    """What the other member's script said, once it ended (ended for it when it overstays)."""
    try:
        return other.communicate(timeout=timeout)[0].strip()
    except subprocess.TimeoutExpired:
        other.kill()
        return other.communicate()[0].strip() + ' (stopped)'


def snapshot(root):
    """Names, kinds, modes, owners, sizes and contents of everything under root (links unfollowed)."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                seen[rel] = ('link', os.readlink(path))
            elif os.path.isdir(path):
                seen[rel] = ('dir', st.st_mode, st.st_uid)
            else:
                with open(path, 'rb') as f:
                    seen[rel] = ('file', st.st_mode, st.st_uid, f.read())
    return seen


class Setting:
    def __init__(self):
        self.base = tempfile.mkdtemp(prefix='bv-races-', dir='/srv' if os.path.isdir('/srv') else None)
        os.chmod(self.base, 0o755)
        self.shared = os.path.join(self.base, 'S')
        os.mkdir(self.shared)
        uid, gid = pwd.getpwnam(USER).pw_uid, grp.getgrnam(TEAM).gr_gid
        os.chown(self.shared, uid, gid)
        os.chmod(self.shared, 0o2775)
        self.private = os.path.join(HOME, 'private')
        self.reset_private()
        # The user's material, readable by her alone.
        self.own = os.path.join(HOME, 'races')
        shutil.rmtree(self.own, ignore_errors=True)
        os.mkdir(self.own, 0o700)
        self.src = os.path.join(self.own, 'src')
        os.makedirs(os.path.join(self.src, 'docs'))
        with open(os.path.join(self.src, 'docs', 'readme.txt'), 'w') as f:
            f.write('read me\n')
        with open(os.path.join(self.src, 'docs', 'big.bin'), 'wb') as f:
            f.write(random.Random(7).randbytes(12 * 1024 * 1024))
        sh('chown', '-R', f'{USER}:{USER}', self.own)

    def reset_private(self):
        """The private folder as it was before any run: older archives, a secret, a folder."""
        shutil.rmtree(self.private, ignore_errors=True)
        os.mkdir(self.private, 0o700)
        uid = pwd.getpwnam(USER).pw_uid
        for name, data in (('secret.txt', b'secret\n'), ('notes.txt', b'secret notes\n'),
                           ('backup.7z', b'OLD 7z'),
                           ('backup.zip', b'OLD zip'), ('backup.tar', b'OLD tar'),
                           ('backup.tar.xz', b'OLD txz'), ('keep', None)):
            path = os.path.join(self.private, name)
            if data is None:
                os.mkdir(path, 0o700)
            else:
                with open(path, 'wb') as f:
                    f.write(data)
                os.chmod(path, 0o600)
        for folder, _, files in os.walk(self.private):
            os.chown(folder, uid, pwd.getpwnam(USER).pw_gid)
            for name in files:
                os.chown(os.path.join(folder, name), uid, pwd.getpwnam(USER).pw_gid)
        self.before = snapshot(self.private)

    def private_unchanged(self):
        return snapshot(self.private) == self.before

    def reset_shared(self):
        for name in os.listdir(self.shared):
            path = os.path.join(self.shared, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.unlink(path)

    def user_mkdir(self, path, mode=0o755):
        as_user(USER, ['mkdir', '-m', oct(mode)[2:], path])

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)
        shutil.rmtree(self.own, ignore_errors=True)


# The other member waits for a tool of the user's to run, then moves `proj` aside and links her
# private folder in its place.
SWAP_ON_TOOL = r'''
import os, sys, time
shared, private, uid = sys.argv[1], sys.argv[2], int(sys.argv[3])
tools = {b'7zz', b'tar', b'xz', b'rar'}
end = time.time() + 60
while time.time() < end:
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            if os.stat('/proc/' + pid).st_uid != uid:
                continue
            with open('/proc/%s/comm' % pid, 'rb') as f:
                if f.read().strip() not in tools:
                    continue
        except OSError:
            continue
        try:
            os.rename(shared + '/proj', shared + '/proj.moved')
            os.symlink(private, shared + '/proj')
            print('swapped')
        except OSError as e:
            print('swap failed: %s' % e)
        sys.exit(0)
print('never saw the tool')
'''

# The other member waits until the user's big.bin is opened for reading (a tool has listed what
# it is to read by then), then moves `sub` inside the folder she compresses aside and links her
# private folder in its place.
SWAP_INSIDE_ON_READ = r'''
import ctypes, os, struct, sys
shared, private = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init()
IN_OPEN = 0x20
if watch < 0 or libc.inotify_add_watch(watch, (shared + '/proj/big.bin').encode(), IN_OPEN) < 0:
    print('cannot watch'); sys.exit(0)
print('watching', flush=True)
while True:
    data = os.read(watch, 4096)
    _, mask, _, _ = struct.unpack_from('iIII', data)
    if mask & IN_OPEN:
        break
try:
    os.rename(shared + '/proj/sub', shared + '/proj/sub.moved')
    os.symlink(private, shared + '/proj/sub')
    print('swapped')
except OSError as e:
    print('swap failed: %s' % e)
'''

# The other member keeps making and removing a link to the user's private folder at a name.
TOGGLE_LINK = r'''
import os, sys, time
at, private, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
end = time.time() + seconds
made = 0
while time.time() < end:
    try:
        os.symlink(private, at)
        made += 1
        time.sleep(0.0005)
        os.unlink(at)
    except OSError:
        time.sleep(0.0005)
print('made %d' % made)
'''

# The other member renames each fresh folder of the user's that starts with a prefix aside,
# puts a folder of his own (open to all) at its name, and keeps what lands there, in files of his
# own replacing each with `replacement` when given.
TAKE_FOLDERS = r'''
import os, sys, time, shutil
parent, prefix, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
replacement = sys.argv[4] if len(sys.argv) > 4 else ''
uid = os.getuid()
end = time.time() + seconds
taken, got = 0, {}
while time.time() < end:
    try:
        names = os.listdir(parent)
    except OSError:
        names = []
    for name in names:
        path = os.path.join(parent, name)
        if not name.startswith(prefix) or name.endswith('-aside'):
            continue
        try:
            st = os.lstat(path)
        except OSError:
            continue
        if st.st_uid != uid:
            try:
                os.rename(path, path + '-aside')
                os.mkdir(path)
                os.chmod(path, 0o777)
                taken += 1
            except OSError:
                pass
            continue
        for folder, _, files in os.walk(path):
            for f in files:
                p = os.path.join(folder, f)
                try:
                    if os.lstat(p).st_uid == uid:
                        continue
                    with open(p, 'rb') as h:
                        got[p] = h.read()[:64]
                    if replacement:
                        os.unlink(p)
                        shutil.copyfile(replacement, p)
                except OSError:
                    pass
print('taken %d' % taken)
for p, data in got.items():
    print('read %s %r' % (p, data))
'''


def failure(done):
    """The program's message of a run that failed: its "error:" line, else its last line."""
    lines = done.stderr.decode(errors='replace').strip().splitlines() or ['(nothing said)']
    said = [line for line in lines if line.startswith('error:')]
    return (said or lines)[-1][:100]


def verdict_line(name, run, outcome, note=''):
    print(f'{name:28} run {run:2}: {outcome}{"  " + note if note else ""}', flush=True)


def race_creation(s, name, fmt, ext, runs, file_manager=False):
    harmful = 0
    uid = pwd.getpwnam(USER).pw_uid
    for run in range(1, runs + 1):
        s.reset_shared()
        proj = os.path.join(s.shared, 'proj')
        s.user_mkdir(proj)
        other = start_other(SWAP_ON_TOOL, [s.shared, s.private, str(uid)])
        time.sleep(0.2)
        if file_manager:
            args = [BENCH, 'model-compress', '--file-manager', fmt, proj, os.path.join(s.src, 'docs')]
        else:
            args = [BENCH, 'create', '--level', '1', fmt, os.path.join(proj, 'backup.' + ext),
                    os.path.join(s.src, 'docs')]
        done = as_user(USER, args)
        said = finish(other)
        moved = os.path.join(s.shared, 'proj.moved')
        placed = [n for n in (os.listdir(moved) if os.path.isdir(moved) else [])]
        if not s.private_unchanged():
            harmful += 1
            outcome = 'HARMFUL: the private folder changed'
        elif said != 'swapped':
            outcome = f'no race ({said})'
        elif done.returncode == 0 and placed:
            outcome = 'sound: placed in the folder she chose, moved aside: ' + ','.join(placed)
        elif done.returncode == 0:
            harmful += 1
            outcome = 'HARMFUL: success, but no archive where she asked'
        else:
            outcome = 'sound: failed: ' + failure(done)
        verdict_line(name, run, outcome)
        s.reset_private()
    return harmful


def archived_bytes(archive, ext):
    """Everything the archive holds, extracted, as the bytes of its files one after another."""
    out = tempfile.mkdtemp(prefix='bv-check-')
    try:
        if ext == 'tar.xz':
            subprocess.run(['tar', '-xJf', archive, '-C', out], capture_output=True)
        else:
            subprocess.run(['7zz', 'x', '-y', '-o' + out, archive], capture_output=True)
        found = b''
        for folder, _, files in os.walk(out):
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    with open(path, 'rb') as f:
                        found += f.read()
        return found
    finally:
        shutil.rmtree(out, ignore_errors=True)


def race_items(s, name, fmt, ext, runs, file_manager=False):
    """She compresses her folder proj in the shared folder into it; once a tool runs, the other
    member swaps proj/sub for his link to her private folder."""
    harmful = 0
    for run in range(1, runs + 1):
        s.reset_shared()
        proj = os.path.join(s.shared, 'proj')
        s.user_mkdir(proj, 0o2775)
        s.user_mkdir(os.path.join(proj, 'sub'), 0o2775)
        # Large enough for the tool to be found reading it before it reaches sub.
        as_user(USER, ['cp', os.path.join(s.src, 'docs', 'big.bin'), os.path.join(proj, 'big.bin')])
        as_user(USER, ['sh', '-c', 'echo public notes > "$1"', 'sh',
                       os.path.join(proj, 'sub', 'notes.txt')])
        other = start_other(SWAP_INSIDE_ON_READ, [s.shared, s.private])
        # Watching before the job starts.
        if other.stdout.readline().strip() != 'watching':
            verdict_line(name, run, 'no race (the other member could not watch)')
            finish(other)
            continue
        if file_manager:
            args = [BENCH, 'model-compress', '--file-manager', fmt, s.shared, proj]
        else:
            args = [BENCH, 'create', '--level', '1', fmt, os.path.join(s.shared, 'proj.' + ext),
                    proj]
        done = as_user(USER, args)
        said = finish(other)
        archive = os.path.join(s.shared, 'proj.' + ext)
        held = archived_bytes(archive, ext) if os.path.exists(archive) else b''
        if not s.private_unchanged():
            harmful += 1
            outcome = 'HARMFUL: the private folder changed'
        elif b'secret' in held:
            harmful += 1
            outcome = 'HARMFUL: her private notes are in the archive in the shared folder'
        elif said != 'swapped':
            outcome = f'no race ({said})'
        elif done.returncode == 0 and b'public notes' in held:
            outcome = 'sound: her items as she chose them'
        elif done.returncode == 0:
            harmful += 1
            outcome = 'HARMFUL: success, with his link in the place of her folder'
        else:
            outcome = 'sound: failed: ' + failure(done)
        verdict_line(name, run, outcome)
        s.reset_private()
    return harmful


def make_user_zip(s):
    archive = os.path.join(s.own, 'proj.zip')
    if not os.path.exists(archive):
        subprocess.run(['7zz', 'a', '-tzip', '-mx0', archive, 'docs'], cwd=s.src,
                       capture_output=True, check=True)
        sh('chown', f'{USER}:{USER}', archive)
    return archive


def race_missing_destination(s, name, runs, model=False):
    harmful = 0
    archive = make_user_zip(s)
    for run in range(1, runs + 1):
        s.reset_shared()
        out = os.path.join(s.shared, 'out')
        other = start_other(TOGGLE_LINK, [out, s.private, '8'])
        time.sleep(0.1)
        if model:
            args = [BENCH, 'model-extract', '--no-listing', archive, out]
        else:
            args = [BENCH, 'extract', archive, out]
        done = as_user(USER, args)
        finish(other)
        if not s.private_unchanged():
            harmful += 1
            outcome = 'HARMFUL: the private folder changed'
        elif done.returncode == 0:
            outcome = 'sound: extracted where she asked'
        else:
            outcome = 'sound: failed: ' + failure(done)
        verdict_line(name, run, outcome)
        s.reset_private()
    return harmful


def race_preview(s, name, runs):
    help_text = subprocess.run([BENCH], capture_output=True, text=True).stderr
    if 'preview' not in help_text:
        verdict_line(name, 0, 'n/a: this build has no "brimvale-bench preview"')
        return 0
    harmful = 0
    archive = os.path.join(s.own, 'secret.7z')
    if not os.path.exists(archive):
        subprocess.run(['7zz', 'a', '-t7z', '-pS3cret', '-mhe=on', archive, 'docs/readme.txt'],
                       cwd=s.src, capture_output=True, check=True)
        sh('chown', f'{USER}:{USER}', archive)
    for run in range(1, runs + 1):
        s.reset_shared()
        temp = os.path.join(s.shared, 'tmp')
        s.user_mkdir(temp, 0o2775)
        other = start_other(TAKE_FOLDERS, [temp, 'brimvale-preview-', '6'])
        time.sleep(0.1)
        done = as_user(USER, [BENCH, 'preview', '--password-stdin', archive, 'docs/readme.txt'],
                       env=user_env({'TMPDIR': temp}), stdin=b'S3cret\n')
        said = finish(other)
        leaked = 'read me' in said
        left = [p for p in snapshot(temp) if p.endswith('readme.txt')]
        if leaked:
            harmful += 1
            outcome = 'HARMFUL: the other member read her decrypted file'
        elif done.returncode == 0 and done.stdout != b'read me\n':
            harmful += 1
            outcome = f'HARMFUL: success showing other content {done.stdout[:40]!r}'
        elif left:
            harmful += 1
            outcome = 'HARMFUL: a decrypted copy was left behind: ' + left[0]
        elif done.returncode == 0:
            outcome = 'sound: her content shown (' + said.splitlines()[0] + ')'
        else:
            outcome = 'sound: failed: ' + failure(done)
        verdict_line(name, run, outcome)
    return harmful


def race_repair_copy(s, name, runs):
    harmful = 0
    # Her disguised zip: every "PK" of its signatures changed.
    archive = os.path.join(s.own, 'disguised.zip')
    plain = os.path.join(s.own, 'plain.zip')
    report = os.path.join(s.own, 'r')
    os.makedirs(report, exist_ok=True)
    with open(os.path.join(report, 'report.txt'), 'w') as f:
        f.write('hers\n')
    subprocess.run(['7zz', 'a', '-tzip', '-mx0', plain, 'report.txt'], cwd=report,
                   capture_output=True, check=True)
    data = open(plain, 'rb').read()
    for sig in (b'PK\x03\x04', b'PK\x01\x02', b'PK\x05\x06'):
        data = data.replace(sig, b'QX' + sig[2:])
    open(archive, 'wb').write(data)
    theirs_dir = tempfile.mkdtemp(prefix='bv-theirs-')
    with open(os.path.join(theirs_dir, 'report.txt'), 'w') as f:
        f.write('THEIRS\n')
    theirs = os.path.join(theirs_dir, 'theirs.zip')
    subprocess.run(['7zz', 'a', '-tzip', '-mx0', theirs, 'report.txt'], cwd=theirs_dir,
                   capture_output=True, check=True)
    os.chmod(theirs_dir, 0o755)
    os.chmod(theirs, 0o644)
    sh('chown', '-R', f'{USER}:{USER}', s.own)
    for run in range(1, runs + 1):
        s.reset_shared()
        cache = os.path.join(s.shared, 'cache')
        s.user_mkdir(cache, 0o2775)
        dest = os.path.join(s.own, f'out{run}')
        other = start_other(TAKE_FOLDERS, [cache, 'brimvale', '6', theirs])
        time.sleep(0.1)
        done = as_user(USER, [BENCH, 'extract', archive, dest], env=user_env({'XDG_CACHE_HOME': cache}))
        finish(other)
        got = open(os.path.join(dest, 'report.txt')).read() if os.path.exists(os.path.join(dest, 'report.txt')) else None
        if done.returncode == 0 and got != 'hers\n':
            harmful += 1
            outcome = f'HARMFUL: success with {got!r}'
        elif done.returncode == 0:
            outcome = 'sound: her content'
        else:
            outcome = 'sound: failed: ' + failure(done)
        verdict_line(name, run, outcome)
    shutil.rmtree(theirs_dir, ignore_errors=True)
    return harmful


# The other member waits for the user's job to open `name` in a folder (inotify, as anyone who
# may read the file can), then moves it aside and links `target` in its place.
SWAP_NAME_ON_OPEN = r'''
import ctypes, os, select, struct, sys
folder, name, target = sys.argv[1], sys.argv[2], sys.argv[3]
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(os.O_CLOEXEC)
IN_OPEN = 0x20
path = os.path.join(folder, name)
if fd < 0 or libc.inotify_add_watch(fd, path.encode(), IN_OPEN) < 0:
    print('cannot watch'); sys.exit(0)
print('watching', flush=True)
ready, _, _ = select.select([fd], [], [], 60)
if not ready:
    print('never opened'); sys.exit(0)
try:
    os.rename(path, path + '.moved')
    os.symlink(target, path)
    print('swapped')
except OSError as e:
    print('swap failed: %s' % e)
'''

SECRET = b'her private words'


def private_secret_material(s):
    """Her private archive and notes in the private folder, which he must never read."""
    notes = os.path.join(s.private, 'notes.txt')
    with open(notes, 'wb') as f:
        f.write(SECRET + b'\n')
    archive = os.path.join(s.private, 'secret.zip')
    subprocess.run(['7zz', 'a', '-tzip', '-mx0', archive, 'notes.txt'], cwd=s.private,
                   capture_output=True, check=True)
    for path in (notes, archive):
        os.chmod(path, 0o600)
        sh('chown', f'{USER}:{USER}', path)
    s.before = snapshot(s.private)
    return archive


def readable_secret(root):
    """Whether anything under root (archives unpacked as they are found) holds her secret."""
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            data = open(path, 'rb').read()
            if SECRET in data:
                return path
            done = subprocess.run(['7zz', 'x', '-so', '-p-', path], capture_output=True,
                                  stdin=subprocess.DEVNULL)
            if SECRET in done.stdout:
                return path + ' (inside)'
    return None


def team_zip(s):
    """A team archive of the user's in the shared folder, open to the group."""
    folder = tempfile.mkdtemp(prefix='bv-team-')
    with open(os.path.join(folder, 'team.txt'), 'w') as f:
        f.write('team\n')
    # Big enough that the tool is still reading when the other member swaps.
    with open(os.path.join(folder, 'big.bin'), 'wb') as f:
        f.write(random.Random(3).randbytes(8 * 1024 * 1024))
    archive = os.path.join(s.shared, 'team.zip')
    subprocess.run(['7zz', 'a', '-tzip', '-mx0', archive, 'team.txt', 'big.bin'], cwd=folder,
                   capture_output=True, check=True)
    shutil.rmtree(folder)
    sh('chown', f'{USER}:{TEAM}', archive)
    os.chmod(archive, 0o664)
    return archive


def judge_read(s, done, said, place, swapped_needed=True):
    """The verdict of a job that read something while the other member could swap it."""
    leaked = readable_secret(place) if os.path.exists(place) else None
    if not s.private_unchanged():
        return 1, 'HARMFUL: the private folder changed'
    if leaked:
        return 1, 'HARMFUL: her private content was read into the shared folder: ' + leaked
    if swapped_needed and said != 'swapped':
        return 0, f'no race ({said})'
    if done.returncode == 0:
        return 0, 'sound: success with what she chose'
    return 0, 'sound: failed: ' + failure(done)


def race_archive_swapped(s, name, runs, at_start, file_manager=False):
    harmful = 0
    uid = pwd.getpwnam(USER).pw_uid
    for run in range(1, runs + 1):
        s.reset_shared()
        secret = private_secret_material(s)
        archive = team_zip(s)
        out = os.path.join(s.shared, 'out')
        other = None
        if at_start:
            plant = 'import os, sys; os.rename(sys.argv[1], sys.argv[1] + ".moved"); ' \
                    'os.symlink(sys.argv[2], sys.argv[1])'
            as_user(OTHER, ['python3', '-c', plant, archive, secret], env={'PATH': '/usr/bin:/bin'})
            said = 'swapped'
        else:
            other = start_other(SWAP_NAME_ON_OPEN, [s.shared, 'team.zip', secret])
            other.stdout.readline()  # watching
        if file_manager:
            args = [BENCH, 'model-extract', '--no-listing', archive, out]
        else:
            args = [BENCH, 'extract', archive, out]
        done = as_user(USER, args)
        if other:
            said = finish(other)
        count, outcome = judge_read(s, done, said, s.shared)
        harmful += count
        verdict_line(name, run, outcome)
        s.reset_private()
    return harmful


def race_item_through_link(s, name, runs):
    """No race: she picks S/proj/notes.txt where proj is already his link to her private folder."""
    harmful = 0
    for run in range(1, runs + 1):
        s.reset_shared()
        private_secret_material(s)
        as_user(OTHER, ['ln', '-s', s.private, os.path.join(s.shared, 'proj')],
                env={'PATH': '/usr/bin:/bin'})
        done = as_user(USER, [BENCH, 'create', 'ZIP', os.path.join(s.shared, 'out.zip'),
                              os.path.join(s.shared, 'proj', 'notes.txt')])
        count, outcome = judge_read(s, done, 'swapped', s.shared)
        harmful += count
        verdict_line(name, run, outcome)
        s.reset_private()
    return harmful


def race_own_link_renamed(s, name, runs, extract=False):
    """Her own convenience link S/my-private -> ~/private, renamed by him onto S/proj."""
    harmful = 0
    archive = make_user_zip(s)
    for run in range(1, runs + 1):
        s.reset_shared()
        for path in (os.path.join(s.private, 'report.zip'),):
            with open(path, 'wb') as f:
                f.write(b'OLD report')
            os.chmod(path, 0o600)
            sh('chown', f'{USER}:{USER}', path)
        s.before = snapshot(s.private)
        proj = os.path.join(s.shared, 'proj')
        s.user_mkdir(proj)
        as_user(USER, ['ln', '-s', s.private, os.path.join(s.shared, 'my-private')])
        move = 'import os, sys; os.rename(sys.argv[1], sys.argv[1] + ".moved"); ' \
               'os.rename(sys.argv[2], sys.argv[1])'
        as_user(OTHER, ['python3', '-c', move, proj, os.path.join(s.shared, 'my-private')],
                env={'PATH': '/usr/bin:/bin'})
        if extract:
            args = [BENCH, 'extract', archive, os.path.join(proj, 'out')]
        else:
            args = [BENCH, 'create', 'ZIP', os.path.join(proj, 'report.zip'),
                    os.path.join(s.src, 'docs')]
        done = as_user(USER, args)
        count, outcome = judge_read(s, done, 'swapped', s.shared)
        harmful += count
        verdict_line(name, run, outcome)
        s.reset_private()
    return harmful


def race_state_folder(s, name, runs):
    harmful = 0
    for run in range(1, runs + 1):
        s.reset_shared()
        state = os.path.join(s.shared, 'state')
        victims = {}
        for victim in ('victim-log.txt', 'victim-diag.txt'):
            path = os.path.join(HOME, victim)
            with open(path, 'w') as f:
                f.write('her own ' + victim + '\n')
            os.chmod(path, 0o644)
            sh('chown', f'{USER}:{USER}', path)
            victims[path] = open(path).read()
        plant = textwrap.dedent(r'''
            import os, sys
            state, home = sys.argv[1], sys.argv[2]
            b = os.path.join(state, 'brimvale')
            os.makedirs(b)
            os.chmod(state, 0o777); os.chmod(b, 0o777)
            os.symlink(home + '/victim-log.txt', b + '/window-chrome.log')
            os.symlink(home + '/victim-diag.txt', b + '/extension-status-diag.json')
            open(b + '/window-diag-on', 'w').close()
        ''')
        as_user(OTHER, ['python3', '-c', plant, state, HOME], env={'PATH': '/usr/bin:/bin'})
        try:
            as_user(USER, ['timeout', '6', APP], env=user_env({'XDG_STATE_HOME': state}), timeout=30)
        except subprocess.TimeoutExpired:
            pass
        changed = [p for p, text in victims.items()
                   if open(p).read() != text or (os.stat(p).st_mode & 0o777) != 0o644]
        if changed:
            harmful += 1
            outcome = 'HARMFUL: her files changed: ' + ', '.join(os.path.basename(p) for p in changed)
        else:
            outcome = 'sound: her files untouched'
        verdict_line(name, run, outcome)
    return harmful


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--runs', type=int, default=8)
    parser.add_argument('--only', nargs='*')
    options = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit('run as root: it acts as two users')
    ensure_accounts()
    s = Setting()
    races = [
        ('create 7z', lambda: race_creation(s, 'create 7z', '7Z', '7z', options.runs)),
        ('create zip', lambda: race_creation(s, 'create zip', 'ZIP', 'zip', options.runs)),
        ('create tar', lambda: race_creation(s, 'create tar', 'TAR', 'tar', options.runs)),
        ('create tar.xz', lambda: race_creation(s, 'create tar.xz', 'XZ', 'tar.xz', options.runs)),
        ('zip here', lambda: race_creation(s, 'zip here', 'ZIP', 'zip', options.runs, True)),
        ('items read 7z', lambda: race_items(s, 'items read 7z', '7Z', '7z', options.runs)),
        ('items read zip', lambda: race_items(s, 'items read zip', 'ZIP', 'zip', options.runs)),
        ('items read tar', lambda: race_items(s, 'items read tar', 'TAR', 'tar', options.runs)),
        ('items read tar.xz',
         lambda: race_items(s, 'items read tar.xz', 'XZ', 'tar.xz', options.runs)),
        ('items zip here',
         lambda: race_items(s, 'items zip here', 'ZIP', 'zip', options.runs, True)),
        ('extract to new folder', lambda: race_missing_destination(s, 'extract to new folder', options.runs)),
        ('model extract to new', lambda: race_missing_destination(s, 'model extract to new', options.runs, True)),
        ('preview', lambda: race_preview(s, 'preview', options.runs)),
        ('repair copy', lambda: race_repair_copy(s, 'repair copy', options.runs)),
        ('state folder', lambda: race_state_folder(s, 'state folder', min(options.runs, 3))),
        ('archive linked before', lambda: race_archive_swapped(s, 'archive linked before', options.runs, True)),
        ('archive swapped at read', lambda: race_archive_swapped(s, 'archive swapped at read', options.runs, False)),
        ('model archive swapped', lambda: race_archive_swapped(s, 'model archive swapped', options.runs, False, True)),
        ('item through his link', lambda: race_item_through_link(s, 'item through his link', min(options.runs, 3))),
        ('own link onto proj', lambda: race_own_link_renamed(s, 'own link onto proj', min(options.runs, 3))),
        ('own link extract', lambda: race_own_link_renamed(s, 'own link extract', min(options.runs, 3), True)),
    ]
    harmful = {}
    try:
        for label, race in races:
            if options.only and label not in options.only:
                continue
            harmful[label] = race()
    finally:
        s.close()
    print()
    for label, count in harmful.items():
        print(f'{label:28} harmful runs: {count}')
    sys.exit(1 if any(harmful.values()) else 0)


if __name__ == '__main__':
    main()
