// Arbitrary security dictionaries, passwords and stream data through the
// security handler: nothing may crash, overflow or run away.
// Input: one byte of password length, the password, then the dictionary
// text; the dictionary text doubles as stream data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "security.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brinvel;
    if (size == 0) return 0;
    const std::size_t password_size = std::min<std::size_t>(data[0], size - 1);
    const std::span<const std::uint8_t> password(data + 1, password_size);
    const std::span<const std::uint8_t> rest(data + 1 + password_size, size - 1 - password_size);
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

    const auto id = rest.first(std::min<std::size_t>(rest.size(), 16));
    if (auto state = open_security(text, id, password)) (void)decrypt_object(*state, 7, 0, rest);

    // Every method with keys cut from the input, whatever their length.
    for (auto method : {CryptMethod::None, CryptMethod::Rc4, CryptMethod::AesV2, CryptMethod::AesV3,
                        CryptMethod::Unsupported}) {
        CryptState state;
        state.key.assign(password.begin(), password.end());
        state.method = method;
        (void)decrypt_object(state, 0xFFFFFFFF, 0xFFFF, rest);
    }
    return 0;
}
