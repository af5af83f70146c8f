#include "cipher/crypt.h"

#include <gtest/gtest.h>

TEST(Crypt, Placeholder) { EXPECT_EQ(quorvex::CRYPT(std::nullopt, std::nullopt), ""); }
