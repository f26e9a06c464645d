#!/usr/bin/env python3
"""Quick manual checks of the GTK backend: Xvfb + openbox + a page server on 127.0.0.1:3001
(and 3002), the given program started on a page; prints what the page posts to /result and the
requests' user agents. Usage: harness.py PROGRAM PAGE.html [seconds] [KEY=VALUE ...]
The page reports with fetch('http://127.0.0.1:3001/result', {method:'POST', body}); posting
"done" ends the run early; a body starting with "xinfo" prints the window's X state.
HARNESS_PORT moves the two servers (default 3001, 3002), HARNESS_HOST their address (e.g. ::1,
to stay clear of another server on 127.0.0.1), HARNESS_SCREEN sets the screen size."""
import http.server, os, socket, subprocess, sys, threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', 'demo'))
from headless import HeadlessDisplay, harness, stop_process  # noqa: E402

program, page = sys.argv[1], sys.argv[2]
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 15
extra = dict(a.split('=', 1) for a in sys.argv[4:])
pages_dir = os.path.dirname(os.path.abspath(page))
done = threading.Event()

class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=pages_dir, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        print(f"[{self.server.server_port}] GET {self.path} UA={self.headers.get('User-Agent')}", flush=True)
        super().do_GET()
    def do_POST(self):
        n = int(self.headers.get('Content-Length', 0))
        body = self.rfile.read(n).decode('utf-8', 'replace')
        print(f"RESULT {body}", flush=True)
        if body.startswith('xprop'):
            out = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST'], env=env, capture_output=True, text=True).stdout
            for wid in out.split('#')[-1].replace(',', ' ').split():
                props = subprocess.run(['xprop', '-id', wid], env=env, capture_output=True, text=True).stdout
                print('\n'.join(l[:200] for l in props.splitlines()), flush=True)
        if body.startswith('close'):
            subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), 'close_window.py')], env=env)
        if body.startswith('xinfo'):
            print(xinfo(), flush=True)
        self.send_response(204)
        self.send_header('Access-Control-Allow-Origin', '*')
        self.end_headers()
        if body == 'done':
            done.set()

def xinfo():
    # Window state as the X server and window manager see it.
    out = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST'], env=env, capture_output=True, text=True).stdout
    lines = []
    for wid in out.split('#')[-1].replace(',', ' ').split():
        p = subprocess.run(['xprop', '-id', wid, '_NET_WM_STATE', '_NET_FRAME_EXTENTS', '_MOTIF_WM_HINTS'], env=env, capture_output=True, text=True).stdout
        g = subprocess.run(['xwininfo', '-id', wid], env=env, capture_output=True, text=True).stdout
        geo = [l.strip() for l in g.splitlines() if l.strip().startswith(('Absolute', 'Width', 'Height'))]
        lines.append('  X ' + ' | '.join(x.strip() for x in p.splitlines()) + ' | ' + ' '.join(geo))
    return '\n'.join(lines)

servers = []
PORT = int(os.environ.get('HARNESS_PORT', '3001'))
HOST = os.environ.get('HARNESS_HOST', '127.0.0.1')

class Server(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6 if ':' in HOST else socket.AF_INET

for port in (PORT, PORT + 1):
    s = Server((HOST, port), Handler)
    threading.Thread(target=s.serve_forever, daemon=True).start()
    servers.append(s)

w, h = (int(n) for n in os.environ.get('HARNESS_SCREEN', '1920x1080').split('x'))
headless = HeadlessDisplay(w, h)
headless.start()
display = headless.display
env = headless.env()
env.update(extra)
print(f"display {display}", flush=True)
proc = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, text=True,
                        start_new_session=True)
def pump():
    for line in proc.stderr:
        print('STDERR ' + line.rstrip(), flush=True)
threading.Thread(target=pump, daemon=True).start()
harness.deadline_poll(lambda: proc.poll() is not None or done.is_set(), seconds, interval=0.1)
if os.environ.get('HARNESS_XPROP') and proc.poll() is None:
    out = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST'], env=env, capture_output=True, text=True).stdout
    for wid in out.split('#')[-1].replace(',', ' ').split():
        print(subprocess.run(['xprop', '-id', wid, '_NET_WM_STATE', 'WM_NORMAL_HINTS', '_NET_FRAME_EXTENTS', '_NET_WM_NAME', '_NET_WM_ICON'], env=env, capture_output=True, text=True).stdout[:1500])
        print(subprocess.run(['xwininfo', '-id', wid], env=env, capture_output=True, text=True).stdout)
print(f"exit {stop_process(proc)}", flush=True)
headless.stop()
for s in servers:
    s.shutdown()
