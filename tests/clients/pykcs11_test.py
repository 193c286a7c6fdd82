"""PyKCS11 against the module: a Python application loads it, reads its
information, and creates, finds, relabels and destroys objects."""
import os
import sys
import tempfile

try:
    import PyKCS11
except ImportError:
    print("PyKCS11 is not installed")
    sys.exit(77)


def check_information(lib):
    info = lib.getInfo()
    print(info)
    # Text fields arrive blank-padded to 32 characters.
    assert info.manufacturerID == "Dorvane S.p.A.".ljust(32), repr(info.manufacturerID)
    assert info.libraryDescription == "Cryptoki on Korvalithane Store".ljust(32), repr(info.libraryDescription)
    assert info.cryptokiVersion == (2, 0), info.cryptokiVersion
    assert info.libraryVersion == (2, 0), info.libraryVersion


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


if __name__ == "__main__":
    main(sys.argv[1])
