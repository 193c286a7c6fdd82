/*
 * Tests findEvaluate, which decides whether a stored object record matches a search template and
 * which return codes end the search. record() builds a record from a type and a descBuild
 * descriptor. sources() hands findEvaluate lambdas that give out the suite's shared certificate
 * and key, and those lambdas fail when certificateReadable_ or loggedIn_ is cleared. Each case
 * checks the return code through ckrName and the matched flag findEvaluate writes. The cases cover
 * each attribute rule, the errors that stop a search, and how template order decides whether a
 * failing attribute is ever reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ck_names.h"
#include "module/store/descriptor.h"
#include "module/store/object_match.h"
#include "tests/support/test_pki.h"
#include "tests/support/token_builder.h"

namespace zud {
namespace {

using Bytes = std::vector<unsigned char>;

// Copies the CK_ULONG in host byte order and native width, the form that the class, key type and
// certificate type values take here.
Bytes ulong(CK_ULONG v) {
  Bytes out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}
// Takes the string's characters only, with no terminating zero.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class ObjectMatchTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so every test shares one key and one certificate. The serial 7
  // reappears in the serial case as the DER integer 02 01 07.
  static void SetUpTestSuite() {
    key_ = zudtest::testKey(0);
    // release() takes the certificate out of its owner, so TearDownTestSuite has to free it with
    // X509_free.
    certificate_ = zudtest::makeCertificate("User", "Root", key_, key_, 7).release();
  }
  static void TearDownTestSuite() {
    X509_free(certificate_);
  }

  // Every record gets the same 8-character mnemonic. The id cases fall back to it when the
  // descriptor has no id. The descriptor bytes become the record's comment.
  static ObjectRecord record(std::int32_t type, const Bytes& descriptor) {
    ObjectRecord r;
    r.type = type;
    std::strcpy(r.mnemonic, "0a1b2c3d");
    r.comment = descriptor;
    return r;
  }

  // Builds new sources on each call, so the flags a test sets before the call decide the results.
  // Both lambdas hand out their pointer even when they report failure.
  AttributeSources sources() {
    AttributeSources s;
    s.certificate = [this](X509** c) {
      *c = certificate_;
      return certificateReadable_ ? CKR_OK : CKR_DEVICE_ERROR;
    };
    s.privateKey = [this](EVP_PKEY** k) {
      *k = key_;
      return loggedIn_ ? CKR_OK : CKR_USER_NOT_LOGGED_IN;
    };
    return s;
  }

  static EVP_PKEY* key_;
  static X509* certificate_;
  // These flags are reset to true for every test, because gtest builds a new fixture for each one.
  bool certificateReadable_ = true;
  bool loggedIn_ = true;
};
EVP_PKEY* ObjectMatchTest::key_ = nullptr;
X509* ObjectMatchTest::certificate_ = nullptr;

TEST_F(ObjectMatchTest, RulesByAttribute) {
  // The descBuild arguments are the label and its length, then the field kind with its value and
  // length. A null value, as in noId, leaves the descriptor without an id.
  const ObjectRecord certificate = record(objTypeCertificateIssued, descBuild("My Cert", 7, descId, "ID", 2));
  const ObjectRecord noId = record(objTypeCertificateIssued, descBuild("c", 1, descId, nullptr, 0));
  const ObjectRecord publicKey = record(objTypePublicKey, descBuild("k", 1, descId, nullptr, 0));
  const ObjectRecord data = record(objTypeData, descBuild("d", 1, descApplication, "application", 11));
  const Bytes issuer = zudtest::derOf(X509_get_issuer_name(certificate_));
  // One zero byte is appended to the certificate's DER so the value case checks a template value
  // longer than the stored one.
  Bytes valuePlus = zudtest::derOf(certificate_);
  valuePlus.push_back(0);

  struct Case {
    const char* name;
    const ObjectRecord* object;
    std::vector<FindAttribute> search;
    bool matched;
  };
  // By these expectations, label and value match when the template is longer than the stored bytes
  // but not when it is shorter. Application matches a template that is a prefix of the stored
  // value. An absent id falls back to the mnemonic, allowing one terminating zero but no more. A
  // class mismatch that passes on still leaves the object unmatched.
  const Case cases[] = {
      {"empty template", &data, {}, true},
      {"class", &certificate, {{CKA_CLASS, ulong(CKO_CERTIFICATE)}}, true},
      {"class of another type", &publicKey, {{CKA_CLASS, ulong(CKO_CERTIFICATE)}}, false},
      {"secret keys never", &publicKey, {{CKA_CLASS, ulong(CKO_SECRET_KEY)}}, false},
      {"short class value", &certificate, {{CKA_CLASS, Bytes{1}}}, false},
      {"token flags always", &data, {{CKA_TOKEN, Bytes{0}}, {CKA_PRIVATE, Bytes{1}}}, true},
      {"label with more bytes", &certificate, {{CKA_LABEL, text("My Cert and more")}}, true},
      {"label shorter", &certificate, {{CKA_LABEL, text("My")}}, false},
      {"application prefix", &data, {{CKA_APPLICATION, text("app")}}, true},
      {"application longer", &data, {{CKA_APPLICATION, text("application!")}}, false},
      {"id", &certificate, {{CKA_ID, text("ID")}}, true},
      {"mnemonic as id", &noId, {{CKA_ID, text("0a1b2c3d")}}, true},
      {"mnemonic with its zero", &noId, {{CKA_ID, Bytes{'0', 'a', '1', 'b', '2', 'c', '3', 'd', 0}}}, true},
      {"mnemonic too long", &noId, {{CKA_ID, Bytes{'0', 'a', '1', 'b', '2', 'c', '3', 'd', 0, 0}}}, false},
      {"value with extra bytes", &certificate, {{CKA_VALUE, valuePlus}}, true},
      {"certificate type on data", &data, {{CKA_CERTIFICATE_TYPE, ulong(CKC_X_509)}}, true},
      {"issuer exact", &certificate, {{CKA_ISSUER, issuer}}, true},
      {"issuer on keys", &publicKey, {{CKA_ISSUER, issuer}}, false},
      {"serial", &certificate, {{CKA_SERIAL_NUMBER, Bytes{0x02, 0x01, 0x07}}}, true},
      {"key type", &publicKey, {{CKA_KEY_TYPE, ulong(CKK_RSA)}}, true},
      {"modulus never", &publicKey, {{CKA_MODULUS, Bytes{1}}}, false},
      {"unmanaged type", &certificate, {{CKA_START_DATE, Bytes{}}}, false},
      {"pass-on then match ends", &publicKey, {{CKA_CLASS, ulong(CKO_DATA)}, {CKA_TOKEN, Bytes{1}}}, false},
      {"all match", &certificate,
       {{CKA_CLASS, ulong(CKO_CERTIFICATE)}, {CKA_LABEL, text("My Cert")}, {CKA_ID, text("ID")}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the opposite of the expected result, so a call that never writes matched fails
    // the check.
    bool matched = !c.matched;
    EXPECT_EQ(std::string("CKR_OK"), ckrName(findEvaluate(*c.object, c.search, sources(), matched)));
    EXPECT_EQ(c.matched, matched);
  }
}

TEST_F(ObjectMatchTest, ErrorsThatEndTheSearch) {
  const ObjectRecord data = record(objTypeData, descBuild("d", 1, descApplication, nullptr, 0));
  const ObjectRecord publicKey = record(objTypePublicKey, {});
  bool matched = true;
  // From here on, every certificate read through sources() returns CKR_DEVICE_ERROR.
  certificateReadable_ = false;
  // The class mismatch on a data object passes on to the issuer, which needs a certificate.
  std::vector<FindAttribute> search = {{CKA_CLASS, ulong(CKO_CERTIFICATE)}, {CKA_ISSUER, Bytes{0x30, 0}}};
  // The error reaches the caller instead of being turned into a non-match.
  EXPECT_EQ(std::string("CKR_DEVICE_ERROR"), ckrName(findEvaluate(data, search, sources(), matched)));
  EXPECT_FALSE(matched);
  // The issuer alone never fails on keys.
  EXPECT_EQ(CKR_OK, findEvaluate(publicKey, {{CKA_ISSUER, Bytes{0x30, 0}}}, sources(), matched));
  // Key type on a public key still consults the private-key source, so a logged-out state surfaces
  // as CKR_USER_NOT_LOGGED_IN.
  loggedIn_ = false;
  EXPECT_EQ(std::string("CKR_USER_NOT_LOGGED_IN"),
            ckrName(findEvaluate(publicKey, {{CKA_KEY_TYPE, ulong(CKK_RSA)}}, sources(), matched)));
}

// A template with an attribute that reads the certificate is evaluated in
// its order, so whether that attribute is reached, and fails, stays as it
// was: an object left out by a class that passes on ends at the next
// attribute that only matches or not, and a mismatch ends at once.
TEST_F(ObjectMatchTest, TemplateOrderDecidesErrors) {
  const ObjectRecord data = record(objTypeData, descBuild("d", 1, descId, "ID", 2));
  certificateReadable_ = false;
  // Placed last in most cases, so it is read only if the attributes before it let the evaluation
  // go on.
  const FindAttribute issuer{CKA_ISSUER, Bytes{0x30, 0}};
  struct Case {
    const char* name;
    std::vector<FindAttribute> search;
    const char* rv;
  } cases[] = {
      {"class passes on, id ends", {{CKA_CLASS, ulong(CKO_CERTIFICATE)}, {CKA_ID, text("ID")}, issuer}, "CKR_OK"},
      {"class passes on, label ends", {{CKA_CLASS, ulong(CKO_CERTIFICATE)}, {CKA_LABEL, text("x")}, issuer},
       "CKR_OK"},
      {"id mismatch ends", {{CKA_ID, text("other")}, issuer}, "CKR_OK"},
      {"id match goes on", {{CKA_ID, text("ID")}, issuer}, "CKR_DEVICE_ERROR"},
      {"modulus passes on too", {{CKA_CLASS, ulong(CKO_CERTIFICATE)}, {CKA_MODULUS, Bytes{1}}, issuer},
       "CKR_DEVICE_ERROR"},
      {"issuer first", {issuer, {CKA_CLASS, ulong(CKO_CERTIFICATE)}}, "CKR_DEVICE_ERROR"},
  };
  // Whatever the return code, no case may report a match on the data object.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool matched = true;
    EXPECT_EQ(std::string(c.rv), ckrName(findEvaluate(data, c.search, sources(), matched)));
    EXPECT_FALSE(matched);
  }
}

}  // namespace
}  // namespace zud
