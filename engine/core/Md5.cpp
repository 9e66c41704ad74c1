/*
 * Computes MD5 and SHA-256 digests with libcrypto functions looked up at run time and returns them
 * as lower-case hexadecimal text. Calls into the library go through one shared table, built when
 * first needed. Streams and files follow the library's order of new context, init, updates and
 * final, while bytes in memory take its one-shot call. A stream keeps its context between calls
 * and refuses use once finished.
 */
#include "engine/core/Md5.h"

#include "engine/core/Hex.h"
#include "engine/core/SharedLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

// Measured on a warm page cache: 64 KiB blocks stay in the CPU cache between the kernel's copy
// and the digest, while 256 KiB and larger blocks make the read cost three times as much and the
// whole digest about 20% slower. Larger blocks save only syscalls, which cost nothing here.
constexpr size_t BLOCK_SIZE = 64 * 1024;
const char* const FILE_ERROR_PREFIX = "md5file() fail, error:";

// libcrypto's entry points, resolved the first time a digest is made: a run that makes none (and
// makes no https request, which brings the library too) never loads it.
struct CryptoApi {
    explicit CryptoApi(const SharedLibrary& lib)
        : EVP_MD_CTX_new(lib.Function<decltype(::EVP_MD_CTX_new)>("EVP_MD_CTX_new")),
          EVP_MD_CTX_free(lib.Function<decltype(::EVP_MD_CTX_free)>("EVP_MD_CTX_free")),
          EVP_DigestInit_ex(lib.Function<decltype(::EVP_DigestInit_ex)>("EVP_DigestInit_ex")),
          EVP_DigestUpdate(lib.Function<decltype(::EVP_DigestUpdate)>("EVP_DigestUpdate")),
          EVP_DigestFinal_ex(lib.Function<decltype(::EVP_DigestFinal_ex)>("EVP_DigestFinal_ex")),
          EVP_Digest(lib.Function<decltype(::EVP_Digest)>("EVP_Digest")),
          EVP_md5(lib.Function<decltype(::EVP_md5)>("EVP_md5")),
          EVP_sha256(lib.Function<decltype(::EVP_sha256)>("EVP_sha256")),
          ERR_get_error(lib.Function<decltype(::ERR_get_error)>("ERR_get_error")),
          ERR_clear_error(lib.Function<decltype(::ERR_clear_error)>("ERR_clear_error")),
          ERR_error_string_n(lib.Function<decltype(::ERR_error_string_n)>("ERR_error_string_n")) {}
    // The leading :: is needed in these declarations, because each member has the same name as the
    // global function whose type it takes.
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
    decltype(&::EVP_Digest) EVP_Digest;
    decltype(&::EVP_md5) EVP_md5;
    decltype(&::EVP_sha256) EVP_sha256;
    decltype(&::ERR_get_error) ERR_get_error;
    decltype(&::ERR_clear_error) ERR_clear_error;
    decltype(&::ERR_error_string_n) ERR_error_string_n;
};

const CryptoApi& Crypto() {
    // A local static is built once even when several threads arrive together; if the constructor
    // throws, the next call tries again.
    static const CryptoApi api(SharedLibrary(MIRTO_LIBCRYPTO_SONAME));
    return api;
}

[[noreturn]] void FailFile(const std::string& reason) { throw std::runtime_error(FILE_ERROR_PREFIX + reason); }

// Takes the oldest error in this thread's queue and drops the rest, so a later failure does not
// report a stale reason. Code 0 means the library queued none.
std::string OpenSslError() {
    unsigned long code = Crypto().ERR_get_error();
    Crypto().ERR_clear_error();
    if (code == 0) return "digest library error";
    char buf[256];
    Crypto().ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

struct CtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { Crypto().EVP_MD_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_MD_CTX, CtxDeleter>;

// Closes the descriptor on every way out, exceptions included; made only after open has succeeded.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

} // namespace

struct Md5Stream::State {
    CtxPtr ctx;
    bool finished = false;
};

Md5Stream::Md5Stream() : m_State(std::make_unique<State>()) {
    m_State->ctx.reset(Crypto().EVP_MD_CTX_new());
    // The null check must come first, as init needs a context. These library calls report success
    // as 1.
    if (!m_State->ctx || Crypto().EVP_DigestInit_ex(m_State->ctx.get(), Crypto().EVP_md5(), nullptr) != 1)
        throw std::runtime_error("cannot start an md5 digest: " + OpenSslError());
}

// Defaulted here because State is incomplete in the header and unique_ptr needs its full type to
// delete it. A moved-from stream has a null m_State, which Update and Finish treat like a finished
// one.
Md5Stream::~Md5Stream() = default;
Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;

void Md5Stream::Update(const void* data, size_t size) {
    if (!m_State || m_State->finished) throw std::runtime_error("md5 digest used after it finished");
    // An empty piece leaves the digest as it is, so data is not looked at when size is 0.
    if (size && Crypto().EVP_DigestUpdate(m_State->ctx.get(), data, size) != 1)
        throw std::runtime_error("md5 digest failed: " + OpenSslError());
}

void Md5Stream::UpdateFromFile(int fd, uint64_t length, const std::string& what) {
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[BLOCK_SIZE]);
    // Advances by what pread delivered, so short reads are harmless. A length of 150,000 asks for
    // 65,536, 65,536 and 18,928 bytes when each read is full; length 0 reads nothing.
    for (uint64_t done = 0; done < length;) {
        // The minimum is taken in 64 bits before narrowing, so a huge remainder is not cut off.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(BLOCK_SIZE, length - done));
        ssize_t n = ::pread(fd, buffer.get(), want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read '" + what + "': " + std::strerror(errno));
        // End of file before length is an error, since a digest of fewer bytes would look just as
        // valid.
        if (n == 0)
            throw std::runtime_error("cannot read '" + what + "': it ends after " + std::to_string(done) +
                                     " bytes, not " + std::to_string(length));
        Update(buffer.get(), static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
    }
}

std::string Md5Stream::Finish() {
    if (!m_State || m_State->finished) throw std::runtime_error("md5 digest used after it finished");
    // Set before the final call, so a finish that fails cannot be tried again on a spent context.
    m_State->finished = true;
    // Room for the largest digest the library makes; len receives the real size, 16 bytes for MD5,
    // which gives 32 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (Crypto().EVP_DigestFinal_ex(m_State->ctx.get(), digest, &len) != 1)
        throw std::runtime_error("md5 digest failed: " + OpenSslError());
    return ToHexLower(digest, len);
}

// Reads to the end of the file and does not rely on the size from fstat, which serves only to
// recognise a folder. Failures go through FailFile, so they share one prefix.
std::string Md5File(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) FailFile("cannot open '" + path + "': " + std::strerror(errno));
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) FailFile("cannot examine '" + path + "': " + std::strerror(errno));
    // Opening a folder for reading succeeds, so it is turned away here with the system's own text
    // for that case.
    if (S_ISDIR(st.st_mode)) FailFile("cannot read '" + path + "': " + std::strerror(EISDIR));
    // Advice only: a refusal changes nothing about the result.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    CtxPtr ctx(Crypto().EVP_MD_CTX_new());
    if (!ctx || Crypto().EVP_DigestInit_ex(ctx.get(), Crypto().EVP_md5(), nullptr) != 1)
        FailFile("cannot start digest of '" + path + "': " + OpenSslError());

    // One buffer per thread: digests run in parallel pools, and an allocation per file would
    // show for the many small content files.
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[BLOCK_SIZE]);
    for (;;) {
        ssize_t n = ::read(fd, buffer.get(), BLOCK_SIZE);
        if (n < 0) {
            // A signal interrupted the read before any byte arrived, so asking again loses
            // nothing.
            if (errno == EINTR) continue;
            FailFile("cannot read '" + path + "': " + std::strerror(errno));
        }
        if (n == 0) break;
        if (Crypto().EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(n)) != 1)
            FailFile("digest of '" + path + "' failed: " + OpenSslError());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (Crypto().EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        FailFile("digest of '" + path + "' failed: " + OpenSslError());
    return ToHexLower(digest, len);
}

// Init, update and final in one library call, with no context to manage here; size 0 gives the
// digest of empty input.
std::string Md5Hex(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (Crypto().EVP_Digest(data, size, digest, &len, Crypto().EVP_md5(), nullptr) != 1)
        throw std::runtime_error("md5 digest failed: " + OpenSslError());
    return ToHexLower(digest, len);
}

// Works as Md5Hex does, but the digest is 32 bytes and so 64 digits.
std::string Sha256Hex(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (Crypto().EVP_Digest(data, size, digest, &len, Crypto().EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 digest failed: " + OpenSslError());
    return ToHexLower(digest, len);
}

// Unlike Md5File it reads through stdio, uses a block freed on return and puts no fixed prefix on
// its errors.
std::string Sha256File(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot open \"" + path + "\": " + std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(Crypto().EVP_MD_CTX_new(), Crypto().EVP_MD_CTX_free);
    if (!ctx || Crypto().EVP_DigestInit_ex(ctx.get(), Crypto().EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 digest failed: " + OpenSslError());
    std::vector<unsigned char> block(256 * 1024);
    while (size_t n = std::fread(block.data(), 1, block.size(), file.get()))
        Crypto().EVP_DigestUpdate(ctx.get(), block.data(), n);
    // fread returns 0 both at the end and on an error, so only this check tells a complete file
    // from a broken read. A folder, which fopen accepts for reading, ends up here too.
    if (std::ferror(file.get())) throw std::runtime_error("cannot read \"" + path + "\"");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    Crypto().EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return ToHexLower(digest, len);
}

} // namespace engine
