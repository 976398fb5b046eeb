"""Certificates for the fake cloud behind TLS, made with the openssl command, and the
test authority put into the system's certificate store the way a user's system would
have it (a file and its hash link in /etc/ssl/certs, which Qt reads on demand).

Only the program under test sees the changed store, in a mount namespace of its own:
the machine's store is never touched."""
import os
import shutil
import subprocess
import tempfile

STORE = "/etc/ssl/certs"
GOOD_NAMES = "IP:127.0.0.1,DNS:localhost"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _key_and_request(folder, name, subject):
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", name + ".key", "-out", name + ".csr", "-subj", subject, cwd=folder)


def _extensions(folder, name, names):
    path = os.path.join(folder, name + ".ext")
    with open(path, "w") as f:
        f.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    return path


class Certificates:
    """A test authority and the server certificates the tests present, each a
    (chain file, key file) pair for FakeCloud(tls=...):
    good      signed by the authority, for 127.0.0.1 and localhost;
    expired   the same, but valid only during January 2020;
    elsewhere signed by the authority for another host (other.example, 127.0.0.2);
    self_signed  for 127.0.0.1 and localhost, signed by its own key;
    stranger  for 127.0.0.1 and localhost, signed by an authority nobody trusts."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="qn-tls-")
        self._serial = 1000
        self.authority = self._authority("ca", "Quillnest Test Authority")
        self._authority("stranger-ca", "Unknown Authority")
        self.good = self._leaf("good", "ca", GOOD_NAMES)
        self.elsewhere = self._leaf("elsewhere", "ca", "DNS:other.example,IP:127.0.0.2", subject="/CN=other.example")
        self.stranger = self._leaf("stranger", "stranger-ca", GOOD_NAMES)
        self.expired = self._expired("expired", "ca", GOOD_NAMES)
        self.self_signed = self._self_signed("self-signed", GOOD_NAMES)

    def _authority(self, name, common_name):
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", name + ".key", "-out", name + ".pem", "-days", "3", "-subj", "/CN=" + common_name,
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                 cwd=self.folder)
        return os.path.join(self.folder, name + ".pem")

    def _chain(self, name, issuer):
        """The server's certificate followed by its issuer's, as servers send them."""
        chain = os.path.join(self.folder, name + "-chain.pem")
        with open(chain, "wb") as out:
            for part in (name, issuer):
                with open(os.path.join(self.folder, part + ".pem"), "rb") as f:
                    out.write(f.read())
        return chain, os.path.join(self.folder, name + ".key")

    def _next_serial(self):
        self._serial += 1
        return str(self._serial)

    def _leaf(self, name, issuer, names, subject="/CN=127.0.0.1"):
        _key_and_request(self.folder, name, subject)
        _openssl("x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey", issuer + ".key",
                 "-set_serial", self._next_serial(), "-days", "3",
                 "-extfile", _extensions(self.folder, name, names), "-out", name + ".pem", cwd=self.folder)
        return self._chain(name, issuer)

    def _expired(self, name, issuer, names):
        # `openssl x509` here (3.0) cannot set a start date; `openssl ca` can.
        _key_and_request(self.folder, name, "/CN=127.0.0.1")
        db = os.path.join(self.folder, name + "-db")
        os.makedirs(db)
        open(os.path.join(db, "index.txt"), "w").close()
        config = os.path.join(self.folder, name + ".cnf")
        with open(config, "w") as f:
            f.write(f"[ca]\ndefault_ca=test\n[test]\ndir={db}\ndatabase={db}/index.txt\nnew_certs_dir={db}\n"
                    "serial=" + os.path.join(db, "serial") + "\ndefault_md=sha256\npolicy=any\n"
                    "unique_subject=no\n[any]\ncommonName=supplied\n")
        with open(os.path.join(db, "serial"), "w") as f:
            f.write("1000\n")
        _openssl("ca", "-batch", "-notext", "-config", config, "-cert", issuer + ".pem", "-keyfile", issuer + ".key",
                 "-in", name + ".csr", "-out", name + ".pem", "-startdate", "20200101000000Z",
                 "-enddate", "20200201000000Z", "-extfile", _extensions(self.folder, name, names), cwd=self.folder)
        return self._chain(name, issuer)

    def _self_signed(self, name, names):
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", name + ".key", "-out", name + ".pem", "-days", "3", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=" + names, cwd=self.folder)
        return os.path.join(self.folder, name + ".pem"), os.path.join(self.folder, name + ".key")

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def _namespace_command():
    """How this user starts a program in a mount namespace of its own, or None."""
    for command in (["unshare", "-m", "--propagation", "private"],
                    ["unshare", "-r", "-m", "--propagation", "private"]):
        if subprocess.run([*command, "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return command
    return None


def can_install_authority():
    return _namespace_command() is not None


class SystemStore:
    """The system's certificate store with the test authority added. Programs started
    through `wrapper` see it in place of /etc/ssl/certs, in a mount namespace of their
    own: the machine's store and every other program are left as they are."""

    def __init__(self, authority):
        self.namespace = _namespace_command()
        if self.namespace is None:
            raise RuntimeError("no mount namespace can be made here")
        self.folder = tempfile.mkdtemp(prefix="qn-store-")
        # The store as it is (links to the distribution's certificates), plus ours and
        # the hash link OpenSSL looks certificates up by.
        subprocess.run(["cp", "-a", STORE + "/.", self.folder], check=True)
        shutil.copy(authority, os.path.join(self.folder, "quillnest-test-authority.pem"))
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", authority], check=True,
                                capture_output=True, text=True).stdout.strip()
        n = 0
        while os.path.lexists(os.path.join(self.folder, f"{digest}.{n}")):
            n += 1
        os.symlink("quillnest-test-authority.pem", os.path.join(self.folder, f"{digest}.{n}"))

    @property
    def wrapper(self):
        """A command prefix: runs the rest of the command with this store mounted."""
        return [*self.namespace, "sh", "-c", 'mount --bind "$0" ' + STORE + ' && exec "$@"', self.folder]

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)
