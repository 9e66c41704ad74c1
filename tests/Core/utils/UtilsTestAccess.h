// Reaches the hub's private members from its tests.
#pragma once

#include "Core/utils/Utils.h"

struct UtilsTestAccess {
    static auto& UnRegisterEventActions() { return Utils::mUnRegisterEventActions; }
    static auto& ServerCardValueSprite() { return Utils::mServerCardValueSprite; }
    static double DevcimalToString(double num, int scale) { return Utils::DevcimalToString(num, scale); }
};
