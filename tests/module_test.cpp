// The module's boundary on ELF platforms, loaded as a host loads it: through
// the framework's loader, which records every call the module makes.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "holvane/bmp2txt.h"
#include "holvane_framework.h"
#include "holvane_framework_testing.h"
#include "support/allocation_failures.h"

namespace {

// A 1x1 black 24-bit picture.
const unsigned char kBlackPixel[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
                                       1, 0, 0, 0, 1, 0, 24, 0};

// Each byte becomes one UTF-16 unit, so the temporary directory's path has to be ASCII as well as
// the file's name.
std::u16string Utf16Of(const std::filesystem::path& path) {
    const std::string name = path.string();
    return std::u16string(name.begin(), name.end());  // ASCII names
}

// A file that cannot be opened reads as empty, so a test that cares whether a file exists has to
// ask separately.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives a pointer the form it has in the framework's record of calls, so that the two can be
// compared as text.
std::string Address(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// The module's state and the record of calls belong to the whole process, so SetUp resets both
// before each test. The two markers only lend their addresses: distinct, non-null list heads that
// can be recognised after the module has moved them.
struct ModuleTest : ::testing::Test {
    int classMarker = 0;
    int factoryMarker = 0;
    void SetUp() override {
        HolvaneModuleState* state = HolvaneGetModuleState();
        *state = {&classMarker, &factoryMarker, nullptr, nullptr};
        HolvaneClearFrameworkCalls();
    }
    // RTLD_NOLOAD gives a handle only if the module is already in the process. Such a handle adds
    // a reference, which must be given back or the question itself would keep the module loaded.
    static bool StillLoaded() {
        void* handle = dlopen(HOLVANE_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) {
            dlclose(handle);
        }
        return handle != nullptr;
    }
};

TEST_F(ModuleTest, AttachAnnouncesTheModuleAndDetachWithdrawsIt) {
    void* module = HolvaneLoadExtension(HOLVANE_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    auto* entry = reinterpret_cast<HolvaneBitmap2TxtFunction>(HolvaneFindExport(module, "Bitmap2Txt"));
    ASSERT_NE(entry, nullptr);
    Dl_info info{};
    // The base address that dladdr finds for the exported function is the instance the module must
    // have passed to the framework. The whole record is compared, so an extra call or another
    // order fails too.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(entry), &info), 0);
    EXPECT_EQ(HolvaneFrameworkCalls(), "get-module-state\n"
                                       "init instance=" + Address(info.dli_fbase) + "\n"
                                       "allocate 64\n"
                                       "construct-chain flag=0\n");
    EXPECT_EQ(HolvaneAnnouncedModules(), 1);
    // The early hook moved both lists to their saved words.
    const HolvaneModuleState* state = HolvaneGetModuleState();
    EXPECT_EQ(state->classListHead, nullptr);
    EXPECT_EQ(state->factoryListHead, nullptr);
    EXPECT_EQ(state->savedClassList, &classMarker);
    EXPECT_EQ(state->savedFactoryList, &factoryMarker);

    // From here on, anything recorded comes from the thread or from the conversion.
    HolvaneClearFrameworkCalls();
    std::thread([] {}).join();  // a thread's start and end change nothing
    const std::u16string missing = u"/nonexistent/holvane.bmp";
    const std::u16string text = u"/nonexistent/holvane.txt";
    EXPECT_EQ(entry(missing.c_str(), text.c_str()), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_STREQ(HolvaneFrameworkCalls(), "");

    HolvaneUnloadExtension(module);
    EXPECT_STREQ(HolvaneFrameworkCalls(), "term flag=0\n");
    EXPECT_EQ(HolvaneAnnouncedModules(), 0);
    // A reference left behind by the loader or by the module would still hold it in memory.
    EXPECT_FALSE(StillLoaded());
}

// Refusal comes at the init call, so the record may start with the state and init lines but must
// hold no allocation.
TEST_F(ModuleTest, ARefusedModuleIsUnloadedAndAllocatesNothing) {
    HolvaneRefuseNextInit();
    EXPECT_EQ(HolvaneLoadExtension(HOLVANE_MODULE_PATH), nullptr);
    const std::string calls = HolvaneFrameworkCalls();
    EXPECT_EQ(calls.find("allocate"), std::string::npos) << calls;
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // record begins with the two calls.
    EXPECT_EQ(calls.rfind("get-module-state\ninit instance=", 0), 0u) << calls;
    EXPECT_EQ(HolvaneAnnouncedModules(), 0);
    EXPECT_FALSE(StillLoaded()) << "Bitmap2Txt must be unreachable";
}

TEST_F(ModuleTest, ARefusedModuleLoadedWithoutTheFrameworkConvertsNothing) {
    // A plain dlopen cannot be failed by a constructor: the refused module
    // stays loaded, so it must answer every call without touching a file.
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // The process id keeps test runs going on at the same time from using each other's files.
    const auto bitmap = dir / ("holvane-refused-" + std::to_string(::getpid()) + ".bmp");
    const auto text = dir / ("holvane-refused-" + std::to_string(::getpid()) + ".txt");
    const auto absent = dir / ("holvane-refused-" + std::to_string(::getpid()) + "-absent.txt");
    std::ofstream(bitmap, std::ios::binary).write(reinterpret_cast<const char*>(kBlackPixel), sizeof kBlackPixel);
    // Known content shows an overwritten or truncated file; the path that does not exist shows a
    // created one.
    std::ofstream(text) << "kept";
    HolvaneRefuseNextInit();
    void* module = dlopen(HOLVANE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto* entry = reinterpret_cast<HolvaneBitmap2TxtFunction>(dlsym(module, "Bitmap2Txt"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(Utf16Of(bitmap).c_str(), Utf16Of(text).c_str()), HOLVANE_MODULE_REFUSED);
    EXPECT_EQ(entry(Utf16Of(bitmap).c_str(), Utf16Of(absent).c_str()), HOLVANE_MODULE_REFUSED);
    EXPECT_EQ(ReadAll(text), "kept");
    EXPECT_FALSE(std::filesystem::exists(absent));
    // Nor does the framework's loader hand out a refused module because it
    // happens to be loaded already.
    EXPECT_EQ(HolvaneLoadExtension(HOLVANE_MODULE_PATH), nullptr);
    HolvaneClearFrameworkCalls();
    dlclose(module);
    // This also shows that the framework's failed load just above kept no reference of its own.
    EXPECT_FALSE(StillLoaded());
    EXPECT_STREQ(HolvaneFrameworkCalls(), "") << "a module that was never initialised is not terminated";
    EXPECT_EQ(HolvaneAnnouncedModules(), 0);
    std::filesystem::remove(bitmap);
    std::filesystem::remove(text);
}

// Both outcomes are accepted: a load that fails, or one that succeeds and can then be undone, also
// without memory. In either case no module may stay announced or loaded.
TEST_F(ModuleTest, LoadingWhileMemoryRunsOutFailsCleanlyOrSucceeds) {
    // Nothing in the load and unload hooks may throw; the process lives on.
    holvane::testing::FailAllocationsAfter(0);
    void* module = HolvaneLoadExtension(HOLVANE_MODULE_PATH);
    // Allocation works again before the checks run, since those may allocate themselves.
    holvane::testing::FailAllocationsAfter(-1);
    if (module != nullptr) {
        EXPECT_EQ(HolvaneAnnouncedModules(), 1);
        holvane::testing::FailAllocationsAfter(0);
        HolvaneUnloadExtension(module);
        holvane::testing::FailAllocationsAfter(-1);
    }
    EXPECT_EQ(HolvaneAnnouncedModules(), 0);
    EXPECT_FALSE(StillLoaded());
}

// The 64-byte request is recorded and fails, so no chain is constructed on it; the module still
// loads, exports its function and unloads.
TEST_F(ModuleTest, AFailedChainAllocationIsIgnored) {
    HolvaneFailNextAllocation();
    void* module = HolvaneLoadExtension(HOLVANE_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    const std::string calls = HolvaneFrameworkCalls();
    EXPECT_NE(calls.find("allocate 64\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("construct-chain"), std::string::npos) << calls;
    EXPECT_NE(HolvaneFindExport(module, "Bitmap2Txt"), nullptr);
    HolvaneUnloadExtension(module);
    EXPECT_EQ(HolvaneAnnouncedModules(), 0);
}

TEST_F(ModuleTest, TheModuleConvertsOnceLoaded) {
    void* module = HolvaneLoadExtension(HOLVANE_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    auto* entry = reinterpret_cast<HolvaneBitmap2TxtFunction>(HolvaneFindExport(module, "Bitmap2Txt"));
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const auto bitmap = dir / ("holvane-module-" + std::to_string(::getpid()) + ".bmp");
    const auto text = dir / ("holvane-module-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(bitmap, std::ios::binary).write(reinterpret_cast<const char*>(kBlackPixel), sizeof kBlackPixel);
    EXPECT_EQ(entry(Utf16Of(bitmap).c_str(), Utf16Of(text).c_str()), HOLVANE_TEXT_WRITTEN);
    // Bytes of the array that are not listed are zero, the pixel's among them, so the picture is
    // one black pixel: one "#" and a line end.
    EXPECT_EQ(ReadAll(text), "#\n");
    std::filesystem::remove(bitmap);
    std::filesystem::remove(text);
    // The function pointer belongs to the module, so the unload comes after its last use.
    HolvaneUnloadExtension(module);
}

}  // namespace
