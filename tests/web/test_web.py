#!/usr/bin/env python3
"""The web build in a real browser: headless Chromium (driven by Selenium
through chromium-driver) loads the page from the build's own server. The
pictures of the page's --rows hook are held against the native program's
--rows --dump frames, the music clock and the decoded samples against a
native capture, and the page is played for a few seconds with its sound
muted. Run by scripts/web.sh --test."""
import argparse
import base64
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

ARGS = None
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROWS_SD = (0, 1600, 8)      # 201 frames at 320 x 200
ROWS_HD = (0, 1600, 64)     # 26 frames at 1920 x 1080
PICK_SD = [0, 14, 38, 74, 126, 182, 200]   # rows 0, 112, 304, 592, 1008, 1456, 1600
PICK_HD = [5, 23]                          # rows 320, 1472


def as_float(text):
    """A row as rows.txt prints it, read back into the float it was."""
    return struct.unpack('f', struct.pack('f', float(text)))[0]


def fresh_home(tmp):
    env = dict(os.environ)
    env.update(HOME=os.path.join(tmp, 'home'), XDG_CONFIG_HOME=os.path.join(tmp, 'home/config'),
               XDG_STATE_HOME=os.path.join(tmp, 'home/state'), XDG_PICTURES_DIR='')
    os.makedirs(env['HOME'], exist_ok=True)
    return env


class Server:
    """web/serve.py on a free port of 127.0.0.1, stopped by its process id."""
    started = 0

    def __init__(self, tmp, isolation=True):
        Server.started += 1
        port_file = os.path.join(tmp, 'port-%d' % Server.started)  # the server writes it once it listens
        command = [sys.executable, os.path.join(ROOT, 'web/serve.py'), ARGS.site, '--port', '0', '--quiet',
                   '--port-file', port_file] + ([] if isolation else ['--no-isolation'])
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        deadline = time.time() + 30
        port = ''
        while not port:
            if time.time() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError('the server did not start')
            time.sleep(0.05)
            if os.path.exists(port_file):
                with open(port_file) as f:
                    port = f.read().strip()
        self.url = 'http://127.0.0.1:%s/' % port

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def chromium(tmp, name):
    """Headless Chromium with a fresh profile and nothing that reaches for the network."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium')
    flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
             '--autoplay-policy=no-user-gesture-required', '--mute-audio', '--window-size=1280,900',
             '--user-data-dir=' + os.path.join(tmp, 'profile-' + name)]
    if os.geteuid() == 0:
        flags.append('--no-sandbox')  # Chromium's sandbox does not run as root
    for f in flags:
        options.add_argument(f)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    service = Service(shutil.which('chromedriver'), log_path=os.path.join(tmp, 'chromedriver-%s.log' % name))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_script_timeout(300)
    return driver


def console(driver):
    try:
        return '\n'.join(e['message'] for e in driver.get_log('browser'))
    except Exception as e:  # the log is only for the failure message
        return 'no console log: %s' % e


def wait_for(driver, script, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError('%s: not within %d s\n%s' % (what, seconds, console(driver)))


def decoded_frames(directory, width, height):
    """Every frame_NNNNN.png of a dump as RGB bytes, decoded by ffmpeg."""
    count = len([f for f in os.listdir(directory) if f.startswith('frame_') and f.endswith('.png')])
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-start_number', '0', '-i',
                          os.path.join(directory, 'frame_%05d.png'), '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:'],
                         check=True, stdout=subprocess.PIPE).stdout
    size = width * height * 3
    assert len(raw) == count * size, 'ffmpeg decoded %d bytes for %d frames' % (len(raw), count)
    return [raw[i * size:(i + 1) * size] for i in range(count)]


NATIVE = {}


def native_dump(tmp, rows, width, height):
    """The native --rows --dump frames (decoded) and their rows, made once."""
    if (rows, width, height) not in NATIVE:
        NATIVE[rows, width, height] = make_native_dump(tmp, rows, width, height)
    return NATIVE[rows, width, height]


def make_native_dump(tmp, rows, width, height):
    out = os.path.join(tmp, 'native-%dx%d' % (width, height))
    subprocess.run([ARGS.native, '--data', ARGS.data, '--rows', '%g:%g:%g' % rows, '--resolution',
                    '%dx%d' % (width, height), '--dump', out], check=True, env=fresh_home(tmp), timeout=600,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(out, 'rows.txt')) as f:
        native_rows = [as_float(line.split()[1]) for line in f]
    return decoded_frames(out, width, height), native_rows


CAPTURE_FPS = 10
CAPTURE = []


def native_capture(tmp):
    """The rows and the audio of the first 30 s of a native capture at 10
    frames a second, made once: frame n shows the row heard at sample 4410 n."""
    if not CAPTURE:
        out = os.path.join(tmp, 'capture')
        subprocess.run([ARGS.native, '--data', ARGS.data, '--capture', out, '--fps', str(CAPTURE_FPS),
                        '--capture-frames', str(30 * CAPTURE_FPS)], check=True, env=fresh_home(tmp), timeout=600,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(out, 'rows.txt')) as f:
            rows = [as_float(line.split()[1]) for line in f]
        with open(os.path.join(out, 'audio.wav'), 'rb') as f:
            wav = f.read()
        CAPTURE.extend([rows, wav[wav.index(b'data') + 8:]])
    return CAPTURE[0], CAPTURE[1]


class WebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='raydemo-web-')
        cls.server = Server(cls.tmp)
        cls.plain_server = Server(cls.tmp, isolation=False)
        cls.driver = chromium(cls.tmp, 'main')

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        cls.plain_server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_hook(self, url, seconds=300):
        self.driver.get(url)
        result = wait_for(self.driver, 'return window.raydemoTest && window.raydemoTest.done && window.raydemoTest;',
                          seconds, url)
        self.assertNotIn('error', result, console(self.driver))
        return result

    def assert_same_frames(self, page, native, picks, label):
        frames, rows = native
        self.assertEqual(page['count'], len(frames), label + ': frame count')
        for n, row in enumerate(rows):
            self.assertEqual(page['rows'][n], row, '%s: row of frame %d' % (label, n))
        differ = [n for n, f in enumerate(frames) if page['digests'][n] != hashlib.sha256(f).hexdigest()]
        for n in picks:
            picture = base64.b64decode(page['frames'][str(n)])
            if picture != frames[n]:
                path = os.path.join(ARGS.out, '%s-frame%05d.rgb' % (label, n))
                with open(path, 'wb') as f:
                    f.write(picture)
                self.fail('%s: frame %d differs from the native one (the page\'s picture is in %s)' % (label, n, path))
        self.assertEqual(differ, [], '%s: frames whose pixels differ from the native dump' % label)

    def test_server_sends_types_and_isolation_headers(self):
        for server, isolated in ((self.server, True), (self.plain_server, False)):
            for name, kind in (('', 'text/html'), ('raydemo-mt.wasm', 'application/wasm'),
                               ('page.js', 'text/javascript'), ('raydemo-mt.worker.js', 'text/javascript'),
                               ('testrmxb.xm', 'application/octet-stream')):
                with urllib.request.urlopen(server.url + name) as r:
                    self.assertTrue(r.headers['Content-Type'].startswith(kind), (name, r.headers['Content-Type']))
                    self.assertEqual(r.headers['Cross-Origin-Embedder-Policy'], 'require-corp' if isolated else None)
                    self.assertEqual(r.headers['Cross-Origin-Opener-Policy'], 'same-origin' if isolated else None)

    def test_pictures_match_native_at_320x200_on_all_threads_in_bands(self):
        native = native_dump(self.tmp, ROWS_SD, 320, 200)
        page = self.run_hook(self.server.url + '?test=rows&first=%g&last=%g&step=%g&split=0&pick=%s'
                             % (ROWS_SD + (','.join(map(str, PICK_SD)),)))
        self.assertTrue(page['isolated'])
        self.assertGreater(page['threads'], 1 if (os.cpu_count() or 1) > 1 else 0)
        self.assert_same_frames(page, native, PICK_SD, 'threaded-320x200')
        print('page, %d threads, 320 x 200: %.1f frames/s' % (page['threads'], page['fps']), file=sys.stderr)

    def test_pictures_match_native_at_320x200_on_one_thread_without_isolation(self):
        native = native_dump(self.tmp, ROWS_SD, 320, 200)
        page = self.run_hook(self.plain_server.url + '?test=rows&first=%g&last=%g&step=%g&pick=%s'
                             % (ROWS_SD + (','.join(map(str, PICK_SD)),)))
        self.assertFalse(page['isolated'])
        self.assertEqual(page['threads'], 1)
        status = self.driver.find_element('id', 'status').text
        self.assertIn('not cross-origin isolated', status)
        self.assert_same_frames(page, native, PICK_SD, 'single-320x200')

    def test_pictures_match_native_at_1920x1080(self):
        native = native_dump(self.tmp, ROWS_HD, 1920, 1080)
        page = self.run_hook(self.server.url + '?test=rows&first=%g&last=%g&step=%g&resolution=1920x1080&pick=%s'
                             % (ROWS_HD + (','.join(map(str, PICK_HD)),)))
        self.assertEqual((page['width'], page['height']), (1920, 1080))
        self.assert_same_frames(page, native, PICK_HD, 'threaded-1920x1080')
        print('page, %d threads, 1920 x 1080: %.1f frames/s' % (page['threads'], page['fps']), file=sys.stderr)

    def test_music_clock_and_samples_match_a_native_capture(self):
        native_rows, data = native_capture(self.tmp)
        page = self.run_hook(self.server.url + '?test=music&fps=%d&frames=%d' % (CAPTURE_FPS, len(native_rows)))
        self.assertEqual(page['rows'], native_rows)
        self.assertEqual(page['samples'] * 4, len(data))
        self.assertEqual(page['digest'], hashlib.sha256(data).hexdigest(), 'the decoded music differs')
        # The whole show's music is decoded: past the last row of the show.
        self.assertGreater(page['total'], len(data) // 4)

    def test_show_plays_in_step_with_the_clock(self):
        from selenium.webdriver.common.keys import Keys
        d = self.driver
        d.get(self.server.url)
        wait_for(d, 'return window.raydemoReady;', 120, 'the page waits for the click')
        cover = d.find_element('id', 'cover')
        self.assertIn('Click to start', cover.text)
        self.assertIn('after a click', cover.text)
        # Not a blank page while it waits: the picture of the show is there.
        lit = d.execute_script("""
            const c = document.getElementById('screen');
            const p = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let n = 0; for (let i = 0; i < p.length; i += 4) n += (p[i] | p[i + 1] | p[i + 2]) ? 1 : 0;
            return n / (c.width * c.height);""")
        self.assertGreater(lit, 0.2)
        d.save_screenshot(os.path.join(ARGS.out, 'page-waiting.png'))
        cover.click()
        wait_for(d, 'return raydemo.state().playing && raydemo.state().row > 0;', 30, 'the show starts')
        samples = []
        for _ in range(30):
            time.sleep(0.1)
            samples.append(d.execute_script('return raydemo.state();'))
        d.save_screenshot(os.path.join(ARGS.out, 'page-playing.png'))
        rows = [s['row'] for s in samples]
        self.assertEqual(rows, sorted(rows), 'rows go back')
        self.assertGreater(rows[-1] - rows[0], 10, 'rows do not advance with the clock')
        # Each frame shows the row of the sample heard as it was made, as the
        # native clock maps it: between the rows of the capture's frames on
        # either side of that sample.
        native_rows, _ = native_capture(self.tmp)
        step = 44100 // CAPTURE_FPS
        for s in samples:
            k = int(max(0.0, s['rowSample'])) // step
            self.assertLessEqual(native_rows[k], s['row'], s)
            self.assertLessEqual(s['row'], native_rows[k + 1], s)
            # ... and that sample follows the audio context's clock.
            self.assertLess(s['heard'] - s['rowSample'] / 44100, 1.0, s)
        self.assertTrue(samples[-1]['isolated'])
        self.assertIn('%d thread' % samples[-1]['threads'], d.find_element('id', 'status').text)
        # Space pauses: the clock and the rows stop, and go on from there.
        d.find_element('tag name', 'body').send_keys(' ')
        wait_for(d, 'return raydemo.state().paused;', 10, 'the show pauses')
        self.assertIn('Paused', d.find_element('id', 'note').text)
        deadline = time.time() + 20  # the audio context stops a moment after the key
        while True:
            held = d.execute_script('return raydemo.state();')
            time.sleep(0.8)
            still = d.execute_script('return raydemo.state();')
            if held['row'] == still['row'] and held['contextTime'] == still['contextTime']:
                break
            self.assertLess(time.time(), deadline, 'the clock or the rows go on while paused: %r %r' % (held, still))
        d.find_element('tag name', 'body').send_keys(' ')
        wait_for(d, 'return !raydemo.state().paused && raydemo.state().row > %r + 1;' % still['row'], 20,
                 'the show resumes')
        self.assertEqual(d.execute_script('return document.title;'), 'raydemo')
        # The button goes full screen, Escape comes back.
        d.find_element('id', 'full').click()
        wait_for(d, 'return !!document.fullscreenElement;', 10, 'full screen')
        d.find_element('tag name', 'body').send_keys(Keys.ESCAPE)
        wait_for(d, 'return !document.fullscreenElement;', 10, 'Escape leaves full screen')


def has_module(name):
    import importlib.util
    return importlib.util.find_spec(name) is not None


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--site', required=True, help='the built site (build-web/site)')
    parser.add_argument('--native', required=True, help='the native program (build/raydemo)')
    parser.add_argument('--data', required=True, help='the data files (build/data)')
    parser.add_argument('--out', help='where screenshots and failed pictures go (default: beside the site)')
    ARGS, rest = parser.parse_known_args()
    missing = [what for what, there in (('chromium', shutil.which('chromium')),
                                        ('chromium-driver', shutil.which('chromedriver')),
                                        ('python3-selenium', has_module('selenium')),
                                        ('ffmpeg', shutil.which('ffmpeg'))) if not there]
    if missing:
        print('test_web: %s missing (scripts/install-deps.sh installs it): the browser tests %s'
              % (', '.join(missing), 'fail' if os.environ.get('CI') == 'true' else 'are skipped'))
        return 1 if os.environ.get('CI') == 'true' else 0
    ARGS.site = os.path.abspath(ARGS.site)
    ARGS.out = os.path.abspath(ARGS.out or os.path.join(os.path.dirname(ARGS.site), 'test-out'))
    os.makedirs(ARGS.out, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    failed = len(result.failures) + len(result.errors)
    print('%d passed, %d failed' % (result.testsRun - failed, failed))
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
