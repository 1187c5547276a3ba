#!/usr/bin/env python3
"""Serves the web build on localhost: the right types for the module, its
script and the data, and the headers that make the page cross-origin
isolated (so that it may render on worker threads). --no-isolation leaves
those out: the page then runs on one thread."""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    isolation = True
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        '.wasm': 'application/wasm',
        '.js': 'text/javascript',
        '.html': 'text/html; charset=utf-8',
        '.xm': 'application/octet-stream',
        '.16': 'application/octet-stream',
        '.raw': 'application/octet-stream',
    }

    def end_headers(self):
        if self.isolation:
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
            self.send_header('Cross-Origin-Resource-Policy', 'same-origin')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the browser went away mid-file: nothing to tell

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('directory', help='the site (build-web/site)')
    parser.add_argument('--port', type=int, default=8000, help='0 picks a free port (default 8000)')
    parser.add_argument('--bind', default='127.0.0.1', help='address to listen on (default 127.0.0.1)')
    parser.add_argument('--no-isolation', action='store_true', help='no cross-origin isolation headers')
    parser.add_argument('--quiet', action='store_true', help='no request log')
    parser.add_argument('--port-file', help='write the port taken into this file once listening')
    args = parser.parse_args()

    handler = type('SiteHandler', (Handler,), {'isolation': not args.no_isolation})
    server = http.server.ThreadingHTTPServer((args.bind, args.port),
                                             functools.partial(handler, directory=args.directory))
    server.verbose = not args.quiet
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file, 'w') as f:
            f.write(f'{port}\n')
    isolation = 'cross-origin isolated' if not args.no_isolation else 'not isolated: one thread'
    print(f'raydemo: serving {args.directory} at http://{args.bind}:{port}/ ({isolation}); Ctrl+C stops',
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
