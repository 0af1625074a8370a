// The Windows build of libsodium, under Wine: the static library links
// without import stubs and its random source (the system's) works, so keys
// differ and a signature verifies only for the bytes it was made for.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string>

namespace {

TEST(WindowsSodium, SignsAndVerifiesWithFreshKeys) {
    ASSERT_GE(sodium_init(), 0);
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk1{}, pk2{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk1{}, sk2{};
    ASSERT_EQ(crypto_sign_keypair(pk1.data(), sk1.data()), 0);
    ASSERT_EQ(crypto_sign_keypair(pk2.data(), sk2.data()), 0);
    EXPECT_NE(pk1, pk2);

    std::string message = "Update.txt of release 212";
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    ASSERT_EQ(crypto_sign_detached(sig.data(), nullptr, bytes, message.size(), sk1.data()), 0);
    EXPECT_EQ(crypto_sign_verify_detached(sig.data(), bytes, message.size(), pk1.data()), 0);
    EXPECT_NE(crypto_sign_verify_detached(sig.data(), bytes, message.size(), pk2.data()), 0);
    message[0] = 'u';
    EXPECT_NE(crypto_sign_verify_detached(sig.data(), bytes, message.size(), pk1.data()), 0);
}

}  // namespace
