// The key files against fixtures made once with the OpenSSL command line
// (test keys, used for nothing else). The native oracle tests add keys made
// at test time.
#include "signature/publisher_key_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
const std::string kPrivateKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgstPYb2s6B9qI/S6D
dgwdh0sRziBLGWEojQtzj2QNkIGhRANCAAT+zw/w6dIbEfxn40iJSAo0KqkOK4sM
v11U9ZHJjwg1d47pvWUzKNMoGjV7Qg1Gc7OjjODcpZi+AWzHpKEbuuF+
-----END PRIVATE KEY-----
)";
// openssl pkey -in KEY -pubout
const std::string kPublicKey = R"(-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE/s8P8OnSGxH8Z+NIiUgKNCqpDiuL
DL9dVPWRyY8INXeO6b1lMyjTKBo1e0INRnOzo4zg3KWYvgFsx6ShG7rhfg==
-----END PUBLIC KEY-----
)";
// The same key's scalar and point, as openssl pkey -text shows them.
constexpr char kScalarHex[] = "b2d3d86f6b3a07da88fd2e83760c1d874b11ce204b1961288d0b738f640d9081";
constexpr char kPointHex[] =
    "fecf0ff0e9d21b11fc67e34889480a342aa90e2b8b0cbf5d54f591c98f083577"
    "8ee9bd653328d3281a357b420d4673b3a38ce0dca598be016cc7a4a11bbae17e";

// openssl ec -no_public, then openssl pkcs8 -topk8 -nocrypt
const std::string kWithoutPublicPoint = R"(-----BEGIN PRIVATE KEY-----
MEECAQAwEwYHKoZIzj0CAQYIKoZIzj0DAQcEJzAlAgEBBCCy09hvazoH2oj9LoN2
DB2HSxHOIEsZYSiNC3OPZA2QgQ==
-----END PRIVATE KEY-----
)";
// The curve P-384, and Ed25519.
const std::string kP384Key = R"(-----BEGIN PRIVATE KEY-----
MIG2AgEAMBAGByqGSM49AgEGBSuBBAAiBIGeMIGbAgEBBDDAktLZGXR9fS0R0USj
j7wZS/vNRhscJsdTYwIcOZa9sI7WVE6zpeDk0L8kHAmsedehZANiAARPeMfLIBjD
xmf416X0ReMj5iOu1mPZIk0jiA7TfUgG9CuJ3y1Jw02b4D++tw1e7bMtg6u2EJ/r
J+zsSJm7aGeuNs64Mob72WopArwfQ8zrYX+965+9njzg2+lhohP+XSQ=
-----END PRIVATE KEY-----
)";
const std::string kEd25519Key = R"(-----BEGIN PRIVATE KEY-----
MC4CAQAwBQYDK2VwBCIEIBFAuYMCNooqo3zqR2UY9RcFmy+anB2LOw+8mHY9R44Y
-----END PRIVATE KEY-----
)";

template <std::size_t N>
std::array<std::uint8_t, N> FromHex(const char* hex) {
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i)
    bytes[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  return bytes;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(PublisherKeyFiles, ReadTheOpenSslFiles) {
  signature::P256PrivateKey key;
  ASSERT_TRUE(signature::ParsePublisherPrivateKey(kPrivateKey, key).ok);
  EXPECT_EQ(key.scalar, FromHex<32>(kScalarHex));
  EXPECT_EQ(key.publicPoint, FromHex<64>(kPointHex));
  signature::P256Point point{};
  ASSERT_TRUE(signature::ParsePublisherPublicKey(kPublicKey, point).ok);
  EXPECT_EQ(point, key.publicPoint);
}

TEST(PublisherKeyFiles, WriteWhatOpenSslWrites) {
  signature::P256PrivateKey key;
  key.scalar = FromHex<32>(kScalarHex);
  key.publicPoint = FromHex<64>(kPointHex);
  EXPECT_EQ(signature::FormatPublisherPrivateKey(key), kPrivateKey);
  EXPECT_EQ(signature::FormatPublisherPublicKey(key.publicPoint), kPublicKey);
}

// Secret stores and editors change line ends and the last line feed.
TEST(PublisherKeyFiles, AcceptCrLfAndNoFinalLineFeed) {
  signature::P256PrivateKey key;
  EXPECT_TRUE(signature::ParsePublisherPrivateKey(WithCrLf(kPrivateKey), key).ok);
  EXPECT_TRUE(
      signature::ParsePublisherPrivateKey(kPrivateKey.substr(0, kPrivateKey.size() - 1), key).ok);
  signature::P256Point point{};
  EXPECT_TRUE(signature::ParsePublisherPublicKey(WithCrLf(kPublicKey), point).ok);
}

TEST(PublisherKeyFiles, RefuseTheOtherKindOfFile) {
  signature::P256PrivateKey key;
  signature::P256Point point{};
  const ReadResult publicAsPrivate = signature::ParsePublisherPrivateKey(kPublicKey, key);
  EXPECT_FALSE(publicAsPrivate.ok);
  EXPECT_EQ(publicAsPrivate.message, "line 1: a PEM \"PUBLIC KEY\" file, not \"PRIVATE KEY\"");
  EXPECT_FALSE(signature::ParsePublisherPublicKey(kPrivateKey, point).ok);
}

// A key with its scalar replaced, written by the writer and read back.
std::string KeyWithScalar(const std::array<std::uint8_t, 32>& scalar) {
  signature::P256PrivateKey key;
  key.scalar = scalar;
  key.publicPoint = FromHex<64>(kPointHex);
  return signature::FormatPublisherPrivateKey(key);
}

struct RefusalCase {
  const char* name;
  std::string text;
  const char* messagePart;
};

class PrivateKeyRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PrivateKeyRefusalTest, IsRefusedWithItsReason) {
  signature::P256PrivateKey key;
  key.scalar[0] = 7;
  const ReadResult read = signature::ParsePublisherPrivateKey(GetParam().text, key);
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.message.find(GetParam().messagePart), std::string::npos) << read.message;
  EXPECT_EQ(key.scalar[0], 7);  // left as it was
}

// The private key's base64 lines: the first two are full, the third short.
const std::string kFirstLine = kPrivateKey.substr(28, 64);

INSTANTIATE_TEST_SUITE_P(
    Cases, PrivateKeyRefusalTest,
    ::testing::Values(
        RefusalCase{"NoPublicPoint", kWithoutPublicPoint, "does not carry its public key"},
        RefusalCase{"CurveP384", kP384Key, "not a key on the curve P-256"},
        RefusalCase{"Ed25519", kEd25519Key, "not an elliptic-curve key"},
        RefusalCase{"Sec1Label",
                    Replaced(Replaced(kPrivateKey, "BEGIN PRIVATE", "BEGIN EC PRIVATE"),
                             "END PRIVATE", "END EC PRIVATE"),
                    "\"EC PRIVATE KEY\" file"},
        RefusalCase{"EncryptedLabel",
                    Replaced(kPrivateKey, "BEGIN PRIVATE", "BEGIN ENCRYPTED PRIVATE"),
                    "\"ENCRYPTED PRIVATE KEY\" file"},
        RefusalCase{"TextInFront", "key:\n" + kPrivateKey, "line 1"},
        RefusalCase{"TextBehind", kPrivateKey + "\n", "text behind the end line"},
        RefusalCase{"NoEndLine", kPrivateKey.substr(0, kPrivateKey.find("-----END")), "line 4"},
        RefusalCase{"ShortInnerLine",
                    Replaced(kPrivateKey, kFirstLine + "\n",
                             kFirstLine.substr(0, 60) + "\n" + kFirstLine.substr(60) + "\n"),
                    "line 2"},
        RefusalCase{"JoinedLines", Replaced(kPrivateKey, kFirstLine + "\n", kFirstLine), "line 2"},
        RefusalCase{"SpaceInBase64", Replaced(kPrivateKey, "MIGH", "MI H"), "base64"},
        RefusalCase{"BareCarriageReturn", Replaced(kPrivateKey, "-----\n", "-----\r"), "not a PEM"},
        RefusalCase{"OverTheBound", kPrivateKey + std::string(4096, '\n'), "longer than 4096"},
        RefusalCase{"ScalarZero", KeyWithScalar({}), "0 or not below the group order"},
        RefusalCase{"ScalarIsTheOrder",
                    KeyWithScalar(FromHex<32>(
                        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551")),
                    "0 or not below the group order"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// "hfg==" ends the point's last byte 0x7e; "hfh==" sets a bit that padding
// must leave zero.
TEST(PublisherKeyFiles, RefuseBitsBehindThePadding) {
  signature::P256Point point{};
  const ReadResult read =
      signature::ParsePublisherPublicKey(Replaced(kPublicKey, "hfg==", "hfh=="), point);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.message, "the key's base64 text is damaged");
}

TEST(PublisherKeyFiles, AcceptTheScalarJustBelowTheOrder) {
  signature::P256PrivateKey key;
  EXPECT_TRUE(signature::ParsePublisherPrivateKey(
                  KeyWithScalar(FromHex<32>(
                      "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550")),
                  key)
                  .ok);
}

// The public key's DER with single bytes changed: a length past the end,
// another tag, another algorithm or curve id, bits left unused, a compressed
// point.
struct DerCase {
  const char* name;
  std::size_t at;
  std::uint8_t byte;
};

class PublicKeyDerTest : public ::testing::TestWithParam<DerCase> {};

TEST_P(PublicKeyDerTest, IsRefused) {
  // Decode, change one byte, encode again: the PEM stays well formed.
  std::string base64;
  for (std::size_t at = kPublicKey.find('\n') + 1; kPublicKey[at] != '-'; ++at) {
    if (kPublicKey[at] != '\n') base64 += kPublicKey[at];
  }
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string der;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : base64) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<std::uint32_t>(kDigits.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      der += static_cast<char>(bits >> count & 0xFFu);
    }
  }
  ASSERT_EQ(der.size(), 91u);
  der[GetParam().at] = static_cast<char>(GetParam().byte);
  signature::P256Point point{};
  point[0] = 9;
  std::string text = "-----BEGIN PUBLIC KEY-----\n";
  std::string encoded;
  for (std::size_t at = 0; at < der.size(); at += 3) {
    std::uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, der.size() - at);
    for (std::size_t i = 0; i < 3; ++i)
      group = group << 8 | (i < n ? static_cast<std::uint8_t>(der[at + i]) : 0u);
    for (std::size_t i = 0; i < 4; ++i)
      encoded += i <= n ? kDigits[group >> (18 - 6 * i) & 0x3F] : '=';
  }
  for (std::size_t at = 0; at < encoded.size(); at += 64) text += encoded.substr(at, 64) + "\n";
  text += "-----END PUBLIC KEY-----\n";
  EXPECT_FALSE(signature::ParsePublisherPublicKey(text, point).ok);
  EXPECT_EQ(point[0], 9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublicKeyDerTest,
    ::testing::Values(DerCase{"OuterLengthLong", 1, 0x5A}, DerCase{"OuterTagSet", 0, 0x31},
                      DerCase{"CurveIdChanged", 22, 0x08}, DerCase{"AlgorithmIdChanged", 12, 0x02},
                      DerCase{"UnusedBits", 25, 0x01}, DerCase{"CompressedPoint", 26, 0x02},
                      DerCase{"BitStringTag", 23, 0x04}),
    [](const ::testing::TestParamInfo<DerCase>& info) { return info.param.name; });

}  // namespace
