#!/usr/bin/env python3
"""nginx with its WebDAV module for the tests, in the settings its users
write, one port each, all serving <folder>/htdocs:

  "http"       dav_methods PUT DELETE MKCOL COPY MOVE (OPTIONS and PROPFIND
               are not its: 405)
  "http_full"  the same with create_full_put_path on
  "http_ext"   the same with the dav-ext module's PROPFIND and OPTIONS

access.log lines are "client-port request status bytes", as apache.py's.
Started as root, the workers run as www-data (see serverlib.fresh_folder).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

DAV_EXT = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so"
# What each port adds to the common settings.
PORTS = {"http": "", "http_full": "create_full_put_path on;",
         "http_ext": "dav_ext_methods PROPFIND OPTIONS;"}


def start(folder):
    folder = serverlib.fresh_folder(folder, 0o755, "www-data")
    htdocs = os.path.join(folder, "htdocs")
    temp = os.path.join(folder, "temp")
    user = "user www-data;" if serverlib.owned_folders("www-data", htdocs, temp) else ""
    ports = {name: serverlib.free_port() for name in PORTS}
    servers = "".join("""  server {{
    listen 127.0.0.1:{p};
    location / {{
      dav_methods PUT DELETE MKCOL COPY MOVE;
      dav_access user:rw group:rw all:rw;
      {x}
    }}
  }}
""".format(p=port, x=PORTS[name]) for name, port in ports.items())
    conf = """{load}
{user}
daemon off;
master_process on;
worker_processes 1;
pid {f}/nginx.pid;
error_log {f}/error.log info;
events {{ worker_connections 256; }}
http {{
  log_format netlog '$remote_port $request $status $body_bytes_sent';
  access_log {f}/access.log netlog;
  client_body_temp_path {t}/body;
  proxy_temp_path {t}/proxy;
  fastcgi_temp_path {t}/fastcgi;
  uwsgi_temp_path {t}/uwsgi;
  scgi_temp_path {t}/scgi;
  client_max_body_size 0;
  root {h};
{s}}}
""".format(load="load_module %s;" % DAV_EXT if os.path.exists(DAV_EXT) else "", user=user,
           f=folder, t=temp, h=htdocs, s=servers)
    conf_path = os.path.join(folder, "nginx.conf")
    with open(conf_path, "w") as f:
        f.write(conf)
    serverlib.launch(folder, ["/usr/sbin/nginx", "-p", folder, "-e", os.path.join(folder, "error.log"),
                              "-c", conf_path], ports)


if __name__ == "__main__":
    serverlib.main(start)
