/*
 * Computes SHA-256 through OpenSSL's EVP interface, in one call for memory and block by block for
 * a file. Both routes end in ToHexLower over the length OpenSSL reports. The file handle and
 * digest context sit in unique_ptrs, so a throw at any step still releases them.
 */
#include "engine/core/Sha256.h"

#include "engine/core/Hex.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace engine {

namespace {

constexpr size_t READ_BLOCK = 256 * 1024;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::string Sha256Hex(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data, size, digest, &len, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 failed");
    return ToHexLower(digest, len);
}

std::string Sha256File(const std::string& path) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error("cannot open \"" + path + "\": " + std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 failed");
    std::vector<unsigned char> block(READ_BLOCK);
    while (size_t n = std::fread(block.data(), 1, block.size(), file.get()))
        EVP_DigestUpdate(ctx.get(), block.data(), n);
    // fread returns 0 both at the end and on an error; without this check a partly read file would
    // yield a digest as if complete.
    if (std::ferror(file.get())) throw std::runtime_error("cannot read \"" + path + "\"");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return ToHexLower(digest, len);
}

} // namespace engine
