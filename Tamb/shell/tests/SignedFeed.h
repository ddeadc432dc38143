#pragma once

// Update feeds signed as the release tooling signs them, for the tests that
// serve the application a feed it must trust (or refuse).

#include <QtCore/QByteArray>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <openssl/evp.h>

namespace tamb::shell {

// The private half of the development key built into Tamb (the default of
// TAMB_UPDATE_KEY), so that tests can sign feeds the application trusts.
inline constexpr const char *developmentSeed = "sKVsEEqHBh0Hy9mRfRgM/60k32Qb29dxGMjAmyowFmI=";

// The feed with its signature by the Ed25519 key of `seedBase64` appended.
inline std::string signedWith(const std::string &feed, const char *seedBase64 = developmentSeed)
{
    const QByteArray seed = QByteArray::fromBase64(seedBase64);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.data()), size_t(seed.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t length = sizeof signature;
    EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()), 1);
    EXPECT_EQ(EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char *>(feed.data()), feed.size()), 1);
    const QByteArray encoded = QByteArray(reinterpret_cast<const char *>(signature), qsizetype(length)).toBase64();
    return feed + "\n<!-- sparkle-signatures:\nedSignature: " + encoded.toStdString() + "\nlength: " + std::to_string(feed.size()) + "\n-->\n";
}

} // namespace tamb::shell
