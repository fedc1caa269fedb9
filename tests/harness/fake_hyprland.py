"""A stand-in for the Hyprland compositor's request socket, for tests of the
launcher's workspace query."""

import json
import os
import socket
import threading


class FakeHyprland:
    """Answers "j/activeworkspace" on the compositor's request socket with a
    workspace name, like the real one: the whole request, then the reply,
    then the connection closed."""

    def __init__(self, runtime_dir, signature, workspace):
        folder = os.path.join(runtime_dir, "hypr", signature)
        os.makedirs(folder, exist_ok=True)
        for d in (os.path.join(runtime_dir, "hypr"), folder):
            os.chmod(d, 0o755)
        self.path = os.path.join(folder, ".socket.sock")
        self.requests = []
        self.reply = json.dumps({"id": 3, "name": workspace, "monitor": "HEADLESS-1"}).encode()
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        os.chmod(self.path, 0o666)
        self.server.listen(4)
        self.server.settimeout(0.2)
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping:
            try:
                conn, _ = self.server.accept()
            except (socket.timeout, OSError):
                continue
            with conn:
                conn.settimeout(5)
                data = b""
                try:
                    while True:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    self.requests.append(data)
                    conn.sendall(self.reply)
                except OSError:
                    pass

    def close(self):
        self.stopping = True
        self.thread.join(2)
        self.server.close()
        try:
            os.unlink(self.path)
        except OSError:
            pass
