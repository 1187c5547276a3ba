#!/usr/bin/env python3
"""Frames a second of the show in the page (headless Chromium) against the
native program on the same machine, at 320 x 200 and 1920 x 1080, on one
thread and on all: both render the same rows of the show one frame after
the other (the page's --rows hook; the native --rows run, without a dump),
interleaved, the best of --runs each. The page's time is that of its frames
alone; the native run's start-up (a run of one frame) is taken off its time.
Run by scripts/web.sh --fps."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tests', 'web'))
import test_web  # noqa: E402  (the browser and server helpers)

SIZES = [((320, 200), (0, 1600, 4)), ((1920, 1080), (0, 1600, 16))]


def page_fps(driver, server, size, rows, threads, split):
    url = server.url + '?test=rows&first=%g&last=%g&step=%g&resolution=%dx%d&split=%d' % (rows + size + (split,))
    if threads:
        url += '&threads=%d' % threads
    driver.get(url)
    result = test_web.wait_for(driver, 'return window.raydemoTest && window.raydemoTest.done && window.raydemoTest;',
                               600, url)
    if 'error' in result:
        raise RuntimeError(result['error'])
    return result['fps'], result['threads']


def native_seconds(tmp, size, rows, threads):
    command = [test_web.ARGS.native, '--data', test_web.ARGS.data, '--rows', '%g:%g:%g' % rows,
               '--resolution', '%dx%d' % size, '--threads', str(threads), '--parallel', 'bands']
    began = time.perf_counter()
    subprocess.run(command, check=True, env=test_web.fresh_home(tmp), stdout=subprocess.DEVNULL)
    return time.perf_counter() - began


def native_fps(tmp, size, rows, threads):
    # Less the start-up (data, textures, threads): a run of the first frame alone.
    frames = len(range(rows[0], rows[1] + 1, rows[2]))
    start_up = native_seconds(tmp, size, (rows[0], rows[0], 1), threads)
    return (frames - 1) / max(1e-6, native_seconds(tmp, size, rows, threads) - start_up)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--site', required=True)
    parser.add_argument('--native', required=True)
    parser.add_argument('--data', required=True)
    parser.add_argument('--runs', type=int, default=3)
    test_web.ARGS = args = parser.parse_args()
    args.site = os.path.abspath(args.site)
    cores = os.cpu_count() or 1
    tmp = tempfile.mkdtemp(prefix='raydemo-fps-')
    server, plain = test_web.Server(tmp), test_web.Server(tmp, isolation=False)
    driver = test_web.chromium(tmp, 'fps')
    try:
        print('| size | threads | page (frames/s) | native (frames/s) | page / native |')
        print('|---|---|---|---|---|')
        for size, rows in SIZES:
            for label, threads in (('1', 1), ('all (%d)' % cores, cores)):
                best_page = best_native = 0.0
                for _ in range(args.runs):
                    if threads == 1:
                        fps, _ = page_fps(driver, plain, size, rows, 0, 1 << 30)  # the page without isolation
                    else:
                        fps, _ = page_fps(driver, server, size, rows, threads, 0)  # every frame in bands
                    best_page = max(best_page, fps)
                    best_native = max(best_native, native_fps(tmp, size, rows, threads))
                print('| %d × %d | %s | %.1f | %.1f | %.2f |'
                      % (size + (label, best_page, best_native, best_page / best_native)), flush=True)
    finally:
        driver.quit()
        server.stop()
        plain.stop()
    return 0


if __name__ == '__main__':
    sys.exit(main())
