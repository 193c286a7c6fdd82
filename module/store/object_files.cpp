/*
 * Reads, writes and removes the single file of each object, whose path is built from the record's
 * directory, its mnemonic and an ending chosen by object type. Every path goes through
 * objectFilePath, which returns "" for an invalid mnemonic or an over-long path, and every caller
 * turns "" into CKR_DEVICE_ERROR. Certificates are stored as DER, keys as PEM through the key_pem
 * helpers (private keys encrypted under a passphrase), and data values as raw bytes.
 * objectFileEnding maps a record type to its ending for objectFileOf and remove_object_file.
 */
#include "module/store/object_files.h"

#include <cstdio>
#include <cstring>

#include "common/openssl_context.h"
#include "common/trace.h"
#include "module/store/key_pem.h"
#include "module/store/mnemonic.h"
#include "module/store/pin.h"
#include "module/store/store_file.h"

namespace zud {
namespace {

CK_RV removeFile(const ObjectRecord& record, const char* ending) {
  std::string path = objectFilePath(record.directory, record.mnemonic, ending);
  // A file that is already gone also fails std::remove and so gives CKR_DEVICE_ERROR.
  if (path.empty() || std::remove(path.c_str()) != 0) return CKR_DEVICE_ERROR;
  return CKR_OK;
}

}  // namespace

std::string objectFilePath(const char* directory, const char* mnemonic, const char* ending) {
  // Validating first means only eight hex digits are ever joined onto the directory.
  if (!mnemonicIsValid(mnemonic)) return std::string();
  // No separator is added, so directory must end with one: "/tok/" + "0a1b2c3d" + ".key" gives a
  // 17-character path.
  std::string path = std::string(directory) + mnemonic + ending;
  // The limit is inclusive: 255 characters pass and 256 give "".
  if (path.size() > objectPathMax) return std::string();
  return path;
}

CK_RV write_certificate(X509* certificate, const char* directory, const char* mnemonic) {
  if (!certificate) return CKR_DEVICE_ERROR;
  // An empty path is checked only after encoding, once der has been freed, so that buffer is
  // released on every path.
  std::string path = objectFilePath(directory, mnemonic, ".d0");
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  if (length <= 0) return CKR_DEVICE_ERROR;
  // The DER is copied into a string so the OpenSSL buffer can be freed at once.
  std::string content(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  // Certificates are written readable by all (0644).
  if (path.empty() || !fileWriteWhole(path, content, publicFileMode)) return CKR_DEVICE_ERROR;
  return CKR_OK;
}

X509Ptr read_certificate(const ObjectRecord& record) {
  trace(5, "\tCACHE_add_certificate: put %s\n\n", record.mnemonic);
  std::string path = objectFilePath(record.directory, record.mnemonic, ".d0");
  std::string der;
  if (path.empty() || !fileReadWhole(path, der)) {
    trace(5, "\tCACHE_add_certificate: BIO_read_filename fails\n");
    return nullptr;
  }
  // Creating the certificate in the module's library context makes later operations on it use that
  // context's providers.
  X509Ptr certificate(X509_new_ex(osslLibCtx(), nullptr));
  if (!certificate) {
    trace(5, "\tCACHE_add_certificate: BIO_new fails\n");
    return nullptr;
  }
  // d2i fills the certificate made in the module's context; on failure it
  // frees it itself.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* raw = certificate.release();
  if (!d2i_X509(&raw, &p, static_cast<long>(der.size()))) return nullptr;
  return X509Ptr(raw);
}

CK_RV write_private_key(EVP_PKEY* key, const char* directory, const char* mnemonic, const char* passphrase) {
  if (!key) return CKR_HOST_MEMORY;
  std::string path = objectFilePath(directory, mnemonic, ".key");
  trace(1, "the output file is %s\n", path.c_str());
  std::string pem;
  // passphrase must be non-null and zero-terminated, because its length comes from strlen.
  if (!pemEncodePrivateKey(key, passphrase, std::strlen(passphrase), pem)) return CKR_DEVICE_ERROR;
  // Private key files get mode 0600.
  if (path.empty() || !fileWriteWhole(path, pem, secretFileMode)) return CKR_DEVICE_ERROR;
  return CKR_OK;
}

CK_RV read_private_key(const ObjectRecord& record, PkeyPtr& key) {
  trace(5, "\tread_private_key: put %s\n\n", record.mnemonic);
  std::string path = objectFilePath(record.directory, record.mnemonic, ".key");
  std::string pem;
  if (path.empty() || !fileReadWhole(path, pem)) {
    trace(5, "\tread_private_key: BIO_read_filename fails\n");
    return CKR_DEVICE_ERROR;
  }
  // The passphrase comes from the pinPassphrase callback, with no user data passed.
  key = pemDecodePrivateKey(pem, pinPassphrase, nullptr);
  // The PEM text is wiped as soon as it has been decoded, whether or not decoding worked.
  OPENSSL_cleanse(&pem[0], pem.size());
  if (!key) {
    trace(1, "\tauthentication fails\n\n");
    // Any decode failure, a malformed file included, is reported as a wrong PIN.
    return CKR_PIN_INCORRECT;
  }
  return CKR_OK;
}

CK_RV write_public_key(EVP_PKEY* key, const char* directory, const char* mnemonic) {
  if (!key) return CKR_HOST_MEMORY;
  std::string path = objectFilePath(directory, mnemonic, ".pub");
  trace(1, "the output file is %s\n", path.c_str());
  std::string pem;
  if (!pemEncodePublicKey(key, pem)) return CKR_DEVICE_ERROR;
  if (path.empty() || !fileWriteWhole(path, pem, publicFileMode)) return CKR_DEVICE_ERROR;
  return CKR_OK;
}

CK_RV read_public_key(const ObjectRecord& record, PkeyPtr& key) {
  trace(5, "\tread_public_key: put %s\n\n", record.mnemonic);
  std::string path = objectFilePath(record.directory, record.mnemonic, ".pub");
  std::string pem;
  if (path.empty() || !fileReadWhole(path, pem)) {
    trace(5, "\tread_public_key: BIO_read_filename fails\n");
    return CKR_DEVICE_ERROR;
  }
  key = pemDecodePublicKey(pem);
  if (!key) {
    trace(1, "\tauthentication fails\n\n");
    // As with private keys, any decode failure gives CKR_PIN_INCORRECT.
    return CKR_PIN_INCORRECT;
  }
  return CKR_OK;
}

CK_RV write_data(const void* value, std::size_t length, const char* directory, const char* mnemonic,
                 unsigned mode) {
  std::string path = objectFilePath(directory, mnemonic, ".dat");
  // The value is copied byte for byte, embedded zeros included.
  std::string content(static_cast<const char*>(value), length);
  if (path.empty() || !fileWriteWhole(path, content, static_cast<mode_t>(mode))) return CKR_DEVICE_ERROR;
  return CKR_OK;
}

CK_RV read_data(std::vector<unsigned char>& value, const ObjectRecord& record) {
  std::string path = objectFilePath(record.directory, record.mnemonic, ".dat");
  std::string content;
  if (path.empty() || !fileReadWhole(path, content)) return CKR_DEVICE_ERROR;
  // The whole file content becomes the value; an empty file gives an empty value with CKR_OK.
  value.assign(content.begin(), content.end());
  return CKR_OK;
}

CK_RV remove_certificate_file(const ObjectRecord& record) { return removeFile(record, ".d0"); }
CK_RV remove_private_key_file(const ObjectRecord& record) { return removeFile(record, ".key"); }
CK_RV remove_public_key_file(const ObjectRecord& record) { return removeFile(record, ".pub"); }
CK_RV remove_data_file(const ObjectRecord& record) { return removeFile(record, ".dat"); }

const char* objectFileEnding(std::int32_t type) {
  switch (type) {
    // All three certificate types share the ".d0" file.
    case objTypeCertificate:
    case objTypeCertificateIssued:
    case objTypeCertificateSelf:
      return ".d0";
    case objTypePublicKey:
      return ".pub";
    case objTypePrivateKey:
      return ".key";
    case objTypeData:
      return ".dat";
    default:
      return nullptr;
  }
}

std::string objectFileOf(const ObjectRecord& record) {
  const char* ending = objectFileEnding(record.type);
  // An unknown type gives "", like a path that is too long.
  return ending ? objectFilePath(record.directory, record.mnemonic, ending) : std::string();
}

CK_RV remove_object_file(const ObjectRecord& record) {
  const char* ending = objectFileEnding(record.type);
  // An unknown type cannot be removed and gives CKR_DEVICE_ERROR.
  return ending ? removeFile(record, ending) : CKR_DEVICE_ERROR;
}

}  // namespace zud
