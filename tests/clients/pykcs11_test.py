"""PyKCS11 against the module: a Python application loads it, reads its
information, creates, finds, relabels and destroys objects, generates a key
pair, signs with it (PyKCS11 asks C_Sign for the signature's length first),
with PKCS#1 v1.5 and PSS, encrypts with its public key and decrypts in the
token (PKCS#1 v1.5 and OAEP with a label), and digests; OpenSSL checks the
signatures with the public key read back from the module."""
import hashlib
import os
import subprocess
import sys
import tempfile

try:
    import PyKCS11
except ImportError:
    print("PyKCS11 is not installed")
    sys.exit(77)

SHA256_DIGEST_INFO_PREFIX = bytes.fromhex("3031300d060960864801650304020105000420")


def der(tag, content):
    """One DER element."""
    length = len(content)
    if length < 0x80:
        encoded = bytes([length])
    else:
        octets = length.to_bytes((length.bit_length() + 7) // 8, "big")
        encoded = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + encoded + content


def der_integer(value):
    return der(0x02, b"\x00" + bytes(value) if value[0] & 0x80 else bytes(value))


def public_key_der(modulus, exponent):
    """The SubjectPublicKeyInfo of an RSA public key."""
    rsa_public_key = der(0x30, der_integer(modulus) + der_integer(exponent))
    algorithm = der(0x30, der(0x06, bytes.fromhex("2a864886f70d010101")) + der(0x05, b""))
    return der(0x30, algorithm + der(0x03, b"\x00" + rsa_public_key))


def check_information(lib):
    info = lib.getInfo()
    print(info)
    # Text fields arrive blank-padded to 32 characters.
    assert info.manufacturerID == "Dorvane S.p.A.".ljust(32), repr(info.manufacturerID)
    assert info.libraryDescription == "Cryptoki on Korvalithane Store".ljust(32), repr(info.libraryDescription)
    assert info.cryptokiVersion == (2, 0), info.cryptokiVersion
    assert info.libraryVersion == (2, 0), info.libraryVersion


def check_signing(lib, home):
    slot = lib.getSlotList(tokenPresent=True)[0]
    session = lib.openSession(slot, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    session.login("1234")  # the first login on the empty token sets its PIN
    public_template = [
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_PUBLIC_KEY),
        (PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_RSA),
        (PyKCS11.CKA_MODULUS_BITS, 2048),
        (PyKCS11.CKA_VERIFY, True),
        (PyKCS11.CKA_LABEL, "python"),
        (PyKCS11.CKA_ID, (0x42,)),
    ]
    private_template = [(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY), (PyKCS11.CKA_SIGN, True)]
    public_key, private_key = session.generateKeyPair(public_template, private_template)
    modulus, exponent = session.getAttributeValue(public_key, [PyKCS11.CKA_MODULUS, PyKCS11.CKA_PUBLIC_EXPONENT])
    assert len(modulus) == 256, len(modulus)

    message = b"signed from Python"
    digest = hashlib.sha256(message).digest()
    signature = bytes(session.sign(private_key, SHA256_DIGEST_INFO_PREFIX + digest,
                                   PyKCS11.Mechanism(PyKCS11.CKM_RSA_PKCS, None)))
    assert len(signature) == 256, len(signature)
    files = {"key": public_key_der(modulus, exponent), "hash": digest, "signature": signature}
    for name, content in files.items():
        with open(os.path.join(home, name), "wb") as f:
            f.write(content)
    subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER",
                    "-inkey", os.path.join(home, "key"), "-pkeyopt", "digest:sha256",
                    "-in", os.path.join(home, "hash"), "-sigfile", os.path.join(home, "signature")],
                   check=True)

    pss = PyKCS11.RSA_PSS_Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS_PSS, PyKCS11.CKM_SHA256, PyKCS11.CKG_MGF1_SHA256, 32)
    with open(os.path.join(home, "message"), "wb") as f:
        f.write(message)
    with open(os.path.join(home, "pss"), "wb") as f:
        f.write(bytes(session.sign(private_key, message, pss)))
    subprocess.run(["openssl", "dgst", "-sha256", "-keyform", "DER", "-verify", os.path.join(home, "key"),
                    "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32",
                    "-signature", os.path.join(home, "pss"), os.path.join(home, "message")], check=True)

    check_encryption(session, public_key, private_key)
    sha1 = bytes(session.digest(message, PyKCS11.Mechanism(PyKCS11.CKM_SHA_1, None)))
    assert sha1 == hashlib.sha1(message).digest(), sha1.hex()
    session.logout()
    session.closeSession()


def check_encryption(session, public_key, private_key):
    """The public key object encrypts, the private key decrypts in the token."""
    secret = b"encrypted from Python"
    mechanisms = [
        PyKCS11.Mechanism(PyKCS11.CKM_RSA_PKCS, None),
        PyKCS11.RSAOAEPMechanism(PyKCS11.CKM_SHA_1, PyKCS11.CKG_MGF1_SHA1),
        PyKCS11.RSAOAEPMechanism(PyKCS11.CKM_SHA256, PyKCS11.CKG_MGF1_SHA256, b"a label"),
    ]
    for mechanism in mechanisms:
        encrypted = bytes(session.encrypt(public_key, secret, mechanism))
        assert len(encrypted) == 256, len(encrypted)
        assert bytes(session.decrypt(private_key, encrypted, mechanism)) == secret
    random = bytes(session.generateRandom(32))
    assert len(random) == 32 and random != bytes(32), random.hex()


def check_objects(lib, token):
    session = lib.openSession(200, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    session.login("1234")
    value = b"python data"
    created = session.createObject([
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_DATA),
        (PyKCS11.CKA_TOKEN, True),
        (PyKCS11.CKA_LABEL, "before"),
        (PyKCS11.CKA_APPLICATION, "pyapp"),
        (PyKCS11.CKA_VALUE, value),
    ])
    found = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_DATA), (PyKCS11.CKA_LABEL, "before")])
    assert [o.value() for o in found] == [created.value()], found
    assert bytes(session.getAttributeValue(created, [PyKCS11.CKA_VALUE])[0]) == value

    session.setAttributeValue(created, [(PyKCS11.CKA_LABEL, "after")])
    label, application = session.getAttributeValue(created, [PyKCS11.CKA_LABEL, PyKCS11.CKA_APPLICATION])
    assert (label, application) == ("after", "pyapp"), (label, application)
    assert session.findObjects([(PyKCS11.CKA_LABEL, "before")]) == []

    # A new process-independent look: the module started again finds the new label.
    session.logout()
    session.closeSession()
    lib.lib.C_Finalize()
    lib.lib.C_Initialize()
    lib.getSlotList()
    session = lib.openSession(200, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    found = session.findObjects([(PyKCS11.CKA_LABEL, "after")])
    assert len(found) == 1, found
    session.destroyObject(found[0])
    assert session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_DATA)]) == []
    assert not [n for n in os.listdir(token) if n.endswith(".dat")], os.listdir(token)
    session.closeSession()


def main(module):
    with tempfile.TemporaryDirectory() as home:
        os.environ["ZUDP11PATH"] = home
        token = os.path.join(home, "token")
        os.mkdir(token)
        with open(os.path.join(home, "zudP11.cfg"), "w") as cfg:
            cfg.write("TOKID=Python,TOKPATH=%s\n" % token)
        lib = PyKCS11.PyKCS11Lib()
        lib.load(module)
        check_information(lib)
        assert lib.getSlotList() == [200], lib.getSlotList()
        check_objects(lib, token)
        check_signing(lib, home)


if __name__ == "__main__":
    main(sys.argv[1])
