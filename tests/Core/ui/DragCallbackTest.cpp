/*
 * Pins how DragCallback stores and calls its listeners: it keeps them in order of addition, drops
 * equal or empty delegates, and walks the live list while invoking. Because the list is live, a
 * listener that removes itself shifts the next one out of reach, and one that adds others extends
 * the current pass up to MAX_LISTENERS.
 */
#include "Core/ui/DragCallback.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using engine::PointerEventData;

namespace {

// A plain function cannot capture anything, so it reaches the test's vector through this pointer,
// which must be set before FreeListener runs.
std::vector<std::string>* g_Calls = nullptr;
void FreeListener(PointerEventData&) { g_Calls->push_back("free"); }

struct Owner {
    std::vector<std::string>* calls;
    void OnDrag(PointerEventData&) { calls->push_back("owner"); }
};

} // namespace

TEST(DragCallbackTest, KeepsEachListenerOnceByDelegateEquality) {
    std::vector<std::string> calls;
    g_Calls = &calls;
    Owner owner{&calls};
    DragCallback callback;
    // Kept in a variable because the lambda can only be matched again, for a second Add or for
    // Remove, through a copy of this same delegate.
    DragDelegate lambda = [&](PointerEventData&) { calls.push_back("lambda"); };
    callback.Add(lambda);
    callback.Add(lambda); // a copy of the same delegate
    callback.Add(&FreeListener);
    callback.Add(&FreeListener); // the same function made into a delegate again
    callback.Add(DragDelegate(&owner, &Owner::OnDrag));
    callback.Add(DragDelegate(&owner, &Owner::OnDrag));
    callback.Add([&](PointerEventData&) { calls.push_back("lambda"); }); // another lambda: another delegate
    callback.Add(DragDelegate());                                        // empty: ignored
    // Eight calls to Add leave four listeners: three are repeats and one is empty.
    EXPECT_EQ(callback.Count(), 4u);

    PointerEventData e;
    callback.Invoke(e);
    EXPECT_EQ(calls, (std::vector<std::string>{"lambda", "free", "owner", "lambda"}));

    calls.clear();
    callback.Remove(&FreeListener);
    callback.Remove(DragDelegate(&owner, &Owner::OnDrag));
    callback.Remove(lambda);
    callback.Remove(lambda); // no longer there: nothing happens
    callback.Invoke(e);
    EXPECT_EQ(calls, (std::vector<std::string>{"lambda"}));
    callback.RemoveAll();
    EXPECT_EQ(callback.Count(), 0u);
}

TEST(DragCallbackTest, AListenerRemovingItselfDuringInvokeMakesTheNextOneBeSkipped) {
    DragCallback callback;
    std::vector<std::string> calls;
    // Declared before it is assigned so that the lambda can capture it by reference. The body
    // reads it at call time, when it already equals the stored listener.
    DragDelegate self;
    self = DragDelegate([&](PointerEventData&) {
        calls.push_back("a");
        callback.Remove(self);
    });
    callback.Add(self);
    callback.Add([&](PointerEventData&) { calls.push_back("b"); });
    callback.Add([&](PointerEventData&) { calls.push_back("c"); });
    PointerEventData e;
    callback.Invoke(e);
    // Removing a at index 0 moves b to 0 and c to 1, and the pass continues at index 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"})) << "b moved into a's place and was passed over";
    calls.clear();
    callback.Invoke(e);
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "c"}));
}

TEST(DragCallbackTest, ListenersAddedDuringInvokeRunInTheSameCallAndTheListIsCapped) {
    DragCallback callback;
    int calls = 0;
    // Each call adds a new listener of its own kind: the pass goes on until the cap stops the list.
    std::function<void(PointerEventData&)> grow = [&](PointerEventData&) {
        ++calls;
        try {
            callback.Add(grow);
        } catch (const std::length_error&) {
        }
    };
    callback.Add(grow);
    PointerEventData e;
    callback.Invoke(e);
    EXPECT_EQ(callback.Count(), DragCallback::MAX_LISTENERS);
    // After call k the list holds k + 1 listeners, so it is full after MAX_LISTENERS - 1 calls.
    // The last listener still runs, and its own Add is the one refused.
    EXPECT_EQ(calls, static_cast<int>(DragCallback::MAX_LISTENERS));
    EXPECT_THROW(callback.Add([](PointerEventData&) {}), std::length_error);
}
