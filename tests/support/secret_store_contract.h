#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "state/secret_store.h"

namespace vorantis::test {

// Every token storage must pass this contract: instantiate it with
// INSTANTIATE_TYPED_TEST_SUITE_P(Name, SecretStoreContract, StoreType).
template <typename Store>
class SecretStoreContract : public testing::Test {
protected:
    Store store;
};
TYPED_TEST_SUITE_P(SecretStoreContract);

TYPED_TEST_P(SecretStoreContract, WriteReadReplaceRemove) {
    vorantis::SecretStore& s = this->store;
    EXPECT_EQ(s.read(), std::nullopt);
    s.write("");  // removing nothing is harmless
    EXPECT_EQ(s.read(), std::nullopt);
    s.write("tok-1 with spaces");
    EXPECT_EQ(s.read(), "tok-1 with spaces");
    s.write("令牌-2");
    EXPECT_EQ(s.read(), "令牌-2");
    s.write("");
    EXPECT_EQ(s.read(), std::nullopt);
}

REGISTER_TYPED_TEST_SUITE_P(SecretStoreContract, WriteReadReplaceRemove);

}  // namespace vorantis::test
