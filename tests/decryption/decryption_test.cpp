// Decryption with a stored private key: messages encrypted by OpenSSL with
// the public key alone come back whole, the length convention of the
// standard, one error for every bad padding, and a trace without the message.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "tests/module/key_pair_fixture.h"

namespace zudtest {
namespace {

// The characters only, with no terminating NUL.
Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class DecryptionTest : public KeyPairTest {
 protected:
  // Zero picks the fixture's private key or session, so handle 0 itself cannot be passed through.
  CK_RV decryptInit(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key = 0, CK_SESSION_HANDLE session = 0) {
    CK_MECHANISM mechanism{type, nullptr, 0};
    return p11()->C_DecryptInit(session ? session : session_, &mechanism, key ? key : privateKey_);
  }
  // C_DecryptInit and C_Decrypt into a buffer of the modulus length.
  CK_RV decrypt(CK_MECHANISM_TYPE type, Bytes encrypted, Bytes& plain) {
    // Cleared first, so a failed case leaves plain empty.
    plain.clear();
    CK_RV rv = decryptInit(type);
    if (rv != CKR_OK) return rv;
    // 128 bytes, the length asserted below for each encrypted block.
    Bytes out(128);
    CK_ULONG length = out.size();
    rv = p11()->C_Decrypt(session_, encrypted.data(), encrypted.size(), out.data(), &length);
    // Trimmed to the length the module reports.
    if (rv == CKR_OK) plain.assign(out.begin(), out.begin() + static_cast<long>(length));
    return rv;
  }
  // Calls C_Decrypt with no init, so its result shows whether an operation was still active.
  CK_RV decryptAgain(Bytes& encrypted) {
    Bytes out(128);
    CK_ULONG length = out.size();
    return p11()->C_Decrypt(session_, encrypted.data(), encrypted.size(), out.data(), &length);
  }

};

TEST_F(DecryptionTest, MessagesEncryptedByOpenSslComeBack) {
  // A raw decryption returns all 128 bytes, the leading zero included, so plain must equal raw
  // byte for byte.
  Bytes raw(128, 0x3C);
  raw[0] = 0x00;  // below the modulus
  struct Case {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    int padding;
    Bytes message;
  };
  const Case cases[] = {
      {"PKCS#1 v1.5, text", CKM_RSA_PKCS, RSA_PKCS1_PADDING, textBytes("a message")},
      {"PKCS#1 v1.5, one zero byte", CKM_RSA_PKCS, RSA_PKCS1_PADDING, Bytes{0x00}},
      {"PKCS#1 v1.5, empty", CKM_RSA_PKCS, RSA_PKCS1_PADDING, Bytes{}},
      {"PKCS#1 v1.5, longest", CKM_RSA_PKCS, RSA_PKCS1_PADDING, Bytes(117, 0xA5)},
      {"raw", CKM_RSA_X_509, RSA_NO_PADDING, raw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Encrypted by OpenSSL with the public half of key_, outside the module.
    Bytes encrypted = publicEncrypt(key_, c.message, c.padding);
    ASSERT_EQ(128u, encrypted.size());
    Bytes plain;
    ASSERT_RV(CKR_OK, decrypt(c.mechanism, encrypted, plain));
    EXPECT_EQ(c.message, plain);
    // Each decryption ends the operation.
    EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, decryptAgain(encrypted));
  }
}

TEST_F(DecryptionTest, LengthQueryAndShortBufferKeepTheOperation) {
  const Bytes message = textBytes("twenty-one bytes long");
  Bytes encrypted = publicEncrypt(key_, message, RSA_PKCS1_PADDING);
  ASSERT_RV(CKR_OK, decryptInit(CKM_RSA_PKCS));
  CK_ULONG length = 0;
  // A null output buffer asks only for the length: 21, the length of the message. The operation
  // stays active.
  ASSERT_RV(CKR_OK, p11()->C_Decrypt(session_, encrypted.data(), encrypted.size(), nullptr, &length));
  EXPECT_EQ(message.size(), length);

  Bytes out(128, 0xEE);
  // One byte short: 20 for the 21-byte message.
  length = message.size() - 1;
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_Decrypt(session_, encrypted.data(), encrypted.size(), out.data(), &length));
  EXPECT_EQ(message.size(), length) << "the needed length";
  EXPECT_EQ(Bytes(128, 0xEE), out) << "nothing written to a short buffer";

  // The exact length is enough, and this call ends the operation.
  length = message.size();
  ASSERT_RV(CKR_OK, p11()->C_Decrypt(session_, encrypted.data(), encrypted.size(), out.data(), &length));
  EXPECT_EQ(message, Bytes(out.begin(), out.begin() + static_cast<long>(length)));
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, decryptAgain(encrypted));
}

TEST_F(DecryptionTest, BadPaddingAndLengthsGiveOneCodeEach) {
  Bytes good = publicEncrypt(key_, textBytes("message"), RSA_PKCS1_PADDING);
  Bytes corrupted = good;
  // One flipped bit makes the whole decrypted block garbage, padding included.
  corrupted[64] ^= 0x01;
  // Blocks that are no PKCS#1 v1.5 encryption padding, encrypted raw.
  Bytes signaturePadding(128, 0xFF);  // 00 01 FF .. FF 00 message: the block type of signatures
  signaturePadding[0] = 0x00;
  signaturePadding[1] = 0x01;
  // The zero at index 100 ends the FF padding, so only the block type (01 instead of 02) is wrong.
  signaturePadding[100] = 0x00;
  Bytes noSeparator(128, 0x42);  // 00 02 and no zero byte after the padding
  noSeparator[0] = 0x00;
  noSeparator[1] = 0x02;
  Bytes shortPadding(128, 0x42);  // 00 02, the zero byte after 3 padding bytes
  shortPadding[0] = 0x00;
  shortPadding[1] = 0x02;
  // The zero at index 5 leaves padding at indexes 2 to 4, three bytes where eight are the least.
  shortPadding[5] = 0x00;
  struct Case {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    Bytes encrypted;
    CK_RV rv;
  };
  const Case cases[] = {
      {"corrupted ciphertext", CKM_RSA_PKCS, corrupted, CKR_ENCRYPTED_DATA_INVALID},
      {"signature block type", CKM_RSA_PKCS, publicEncrypt(key_, signaturePadding, RSA_NO_PADDING),
       CKR_ENCRYPTED_DATA_INVALID},
      {"no separator", CKM_RSA_PKCS, publicEncrypt(key_, noSeparator, RSA_NO_PADDING), CKR_ENCRYPTED_DATA_INVALID},
      {"padding too short", CKM_RSA_PKCS, publicEncrypt(key_, shortPadding, RSA_NO_PADDING), CKR_ENCRYPTED_DATA_INVALID},
      {"not below the modulus", CKM_RSA_X_509, Bytes(128, 0xFF), CKR_ENCRYPTED_DATA_INVALID},
      {"one byte short", CKM_RSA_PKCS, Bytes(good.begin() + 1, good.end()), CKR_ENCRYPTED_DATA_LEN_RANGE},
      {"one byte long", CKM_RSA_PKCS, [&] {
         Bytes longer = good;
         longer.push_back(0);
         return longer;
       }(), CKR_ENCRYPTED_DATA_LEN_RANGE},
      {"raw, one byte short", CKM_RSA_X_509, Bytes(127, 0x01), CKR_ENCRYPTED_DATA_LEN_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes plain;
    EXPECT_RV(c.rv, decrypt(c.mechanism, c.encrypted, plain));
    // A copy, because decryptAgain takes a non-const reference.
    Bytes again = c.encrypted;
    EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, decryptAgain(again)) << "a failure ends the operation";
  }
  Bytes plain;
  // After all those failures the good block still decrypts, so no failure leaves the session
  // stuck.
  EXPECT_RV(CKR_OK, decrypt(CKM_RSA_PKCS, good, plain));
}

TEST_F(DecryptionTest, KeysAndSessionsAreChecked) {
  Bytes value(1);
  CK_ATTRIBUTE decrypts{CKA_DECRYPT, value.data(), 1};
  // The stored key is marked for decryption.
  ASSERT_RV(CKR_OK, p11()->C_GetAttributeValue(session_, privateKey_, &decrypts, 1));
  EXPECT_EQ(CK_TRUE, value[0]);

  EXPECT_RV(CKR_MECHANISM_INVALID, decryptInit(CKM_SHA_1));
  // The public key of the pair cannot start a decryption.
  EXPECT_RV(CKR_KEY_TYPE_INCONSISTENT, decryptInit(CKM_RSA_PKCS, publicKey_));
  // CKM_RSA_PKCS takes no parameter, so a 1-byte one is refused.
  CK_MECHANISM withParameter{CKM_RSA_PKCS, value.data(), 1};
  EXPECT_RV(CKR_MECHANISM_PARAM_INVALID, p11()->C_DecryptInit(session_, &withParameter, privateKey_));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_DecryptInit(session_, nullptr, privateKey_));
  Bytes encrypted = publicEncrypt(key_, textBytes("m"), RSA_PKCS1_PADDING);
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, decryptAgain(encrypted));
  // A handle one past the fixture's session, which the test expects to be invalid.
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, decryptInit(CKM_RSA_PKCS, 0, session_ + 1));

  ASSERT_RV(CKR_OK, decryptInit(CKM_RSA_PKCS));
  EXPECT_RV(CKR_OPERATION_ACTIVE, decryptInit(CKM_RSA_PKCS));
  CK_ULONG length = 0;
  // A null input is refused, and the test does not check whether the operation stays active.
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Decrypt(session_, nullptr, 0, nullptr, &length));
  // The multi-part functions stay unsupported.
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_DecryptUpdate(session_, encrypted.data(), 128, nullptr, &length));
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_DecryptFinal(session_, nullptr, &length));

  // Logged out, the key is gone from the session: the decryption fails and
  // ends, and none can start.
  ASSERT_RV(CKR_OK, p11()->C_Logout(session_));
  length = 128;
  Bytes out(128);
  // The decryption started above is still active, but its key went away at the logout.
  EXPECT_RV(CKR_KEY_HANDLE_INVALID, p11()->C_Decrypt(session_, encrypted.data(), 128, out.data(), &length));
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, decryptAgain(encrypted));
  EXPECT_RV(CKR_USER_NOT_LOGGED_IN, decryptInit(CKM_RSA_PKCS));
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  // After C_Finalize every call reports the library as not initialized.
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, decryptInit(CKM_RSA_PKCS));
}

TEST_F(DecryptionTest, PublicSessionMayNotDecrypt) {
  ASSERT_RV(CKR_OK, p11()->C_Logout(session_));
  CK_SESSION_HANDLE second = openSession(200);
  // The second session is opened while the token is logged out, so it is a public session.
  EXPECT_RV(CKR_USER_NOT_LOGGED_IN, decryptInit(CKM_RSA_PKCS, privateKey_, second));
  ASSERT_RV(CKR_OK, login(session_, pin));
  // Opened after the login, so this read-only session is a user session.
  CK_SESSION_HANDLE readOnly = openSession(200, CKF_SERIAL_SESSION);
  EXPECT_RV(CKR_OK, decryptInit(CKM_RSA_PKCS, privateKey_, readOnly)) << "a read-only user session decrypts";
}

TEST_F(DecryptionTest, TraceHoldsLengthsOnly) {
  const std::string secret = "a secret nobody logs";
  Bytes encrypted = publicEncrypt(key_, textBytes(secret), RSA_PKCS1_PADDING);
  Bytes plain;
  ASSERT_RV(CKR_OK, decrypt(CKM_RSA_PKCS, encrypted, plain));
  ASSERT_EQ(textBytes(secret), plain);
  const std::string trace = log();
  const std::size_t decrypt = trace.find("\nRunning C_Decrypt ...\n");
  ASSERT_NE(std::string::npos, decrypt) << trace;
  // 20 is the length of the secret; only lengths appear in the trace.
  EXPECT_NE(std::string::npos, trace.find("\tthe encrypted data is 128 bytes\n\tthe decrypted data is 20 bytes\n",
                                          decrypt))
      << trace;
  // The plaintext must not appear anywhere in the trace.
  EXPECT_EQ(std::string::npos, trace.find("secret")) << trace;
}

}  // namespace
}  // namespace zudtest
