"""nginx as a second HTTP peer for the asset benches (bench/assets, bench/asset_frames): Debian's
nginx-light, installed with apt when missing, serving a folder on 127.0.0.1:NGINX_PORT with CORS
open, so that a page from another origin can read its files."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "demo"))
sys.path.insert(0, str(REPO / "tests" / "window"))
from headless import stop_process  # noqa: E402
import harness  # noqa: E402

NGINX_PORT = 8088


def ensure_nginx(who):
    found = shutil.which("nginx") or (os.path.exists("/usr/sbin/nginx") and "/usr/sbin/nginx")
    if found:
        return found
    if os.geteuid() != 0:
        sys.exit(f"{who}: nginx is not installed (apt-get install nginx-light)")
    print(f"{who}: installing nginx-light", file=sys.stderr)
    subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", "nginx-light"],
                   stdout=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    return shutil.which("nginx") or "/usr/sbin/nginx"


def start_nginx(binary, root, workdir):
    conf = workdir / "nginx.conf"
    conf.write_text(f"""
daemon off;
worker_processes 1;
pid {workdir}/nginx.pid;
error_log {workdir}/nginx-error.log;
events {{ worker_connections 256; }}
http {{
  include /etc/nginx/mime.types;
  access_log off;
  sendfile on;
  client_body_temp_path {workdir}/body;
  proxy_temp_path {workdir}/proxy;
  fastcgi_temp_path {workdir}/fastcgi;
  uwsgi_temp_path {workdir}/uwsgi;
  scgi_temp_path {workdir}/scgi;
  server {{
    listen 127.0.0.1:{NGINX_PORT};
    root {root};
    add_header Access-Control-Allow-Origin * always;
  }}
}}
""")
    # nginx's workers run as an unprivileged user: the files must be readable by anyone.
    for path in [workdir, *workdir.parents]:
        if str(path) in ("/", "/tmp"):
            break
        path.chmod(0o755)
    proc = subprocess.Popen([binary, "-c", str(conf), "-p", str(workdir)], start_new_session=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    import socket
    if not harness.deadline_poll(lambda: _port_open(socket, NGINX_PORT), 10,
                                 alive=lambda: _check(proc)):
        stop_process(proc)
        sys.exit("nginx did not start")
    return proc


def _check(proc):
    if proc.poll() is not None:
        raise RuntimeError("nginx exited: " + proc.stderr.read().decode(errors="replace"))


def _port_open(socket, port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0
