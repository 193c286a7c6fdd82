"""PyKCS11 against the module: a Python application loads it and reads its information."""
import os
import sys
import tempfile

try:
    import PyKCS11
except ImportError:
    print("PyKCS11 is not installed")
    sys.exit(77)


def main(module):
    with tempfile.TemporaryDirectory() as home:
        os.environ["ZUDP11PATH"] = home
        lib = PyKCS11.PyKCS11Lib()
        lib.load(module)
        info = lib.getInfo()
        print(info)
        # Text fields arrive blank-padded to 32 characters.
        assert info.manufacturerID == "Dorvane S.p.A.".ljust(32), repr(info.manufacturerID)
        assert info.libraryDescription == "Cryptoki on Korvalithane Store".ljust(32), repr(info.libraryDescription)
        assert info.cryptokiVersion == (2, 0), info.cryptokiVersion
        assert info.libraryVersion == (2, 0), info.libraryVersion


if __name__ == "__main__":
    main(sys.argv[1])
