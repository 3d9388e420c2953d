# An FTP server on 127.0.0.1 that requires TLS, with a self-signed certificate made at start.
# Usage: ftps_server.py <root folder>; prints "starting FTP server on 127.0.0.1:<port>" to stderr once listening.
import os
import sys
import tempfile

from OpenSSL import crypto
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

key = crypto.PKey()
key.generate_key(crypto.TYPE_RSA, 2048)
certificate = crypto.X509()
certificate.get_subject().CN = "127.0.0.1"
certificate.set_serial_number(1)
certificate.gmtime_adj_notBefore(-60)
certificate.gmtime_adj_notAfter(3600)
certificate.set_issuer(certificate.get_subject())
certificate.set_pubkey(key)
certificate.add_extensions([crypto.X509Extension(b"subjectAltName", False, b"IP:127.0.0.1")])
certificate.sign(key, "sha256")
pem = os.path.join(tempfile.mkdtemp(), "server.pem")
with open(pem, "wb") as file:
    file.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    file.write(crypto.dump_certificate(crypto.FILETYPE_PEM, certificate))


class EagerTLSDataHandler(TLS_DTPHandler):
    # Takes the client's TLS handshake as soon as a data connection opens, before the transfer command;
    # the stock handler waits for the command and resets clients that start at once.
    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        if self._ssl_accepting:
            self.modify_ioloop_events(self.ioloop.READ)

    def readable(self):
        return self._ssl_accepting or super().readable()


authorizer = DummyAuthorizer()
authorizer.add_anonymous(sys.argv[1], perm="elradfmw")
handler = TLS_FTPHandler
handler.certfile = pem
handler.dtp_handler = EagerTLSDataHandler
handler.authorizer = authorizer
handler.tls_control_required = True
handler.tls_data_required = True
server = FTPServer(("127.0.0.1", 0), handler)
print("starting FTP server on 127.0.0.1:%d" % server.address[1], file=sys.stderr, flush=True)
server.serve_forever()
