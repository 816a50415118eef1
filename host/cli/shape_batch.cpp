/*
 * Shapes a list of files with a few threads that draw from one shared counter. batchOutputs()
 * comes first and pairs each input with an output by position; shapeBatch() relies on both lists
 * having the same order and length. A failure is counted and reported where it happens, and
 * becomes one error after all threads are done.
 */
#include "host/cli/shape_batch.h"

#include "host/program/program_error.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

namespace kerrow::cli {

namespace {

int32_t coresAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    // hardware_concurrency() may return 0 when it cannot tell, hence the least of one.
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

std::vector<std::string> batchOutputs(const std::vector<std::string>& inputs,
                                      const std::string& directory, const std::string& type) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        throw program::UsageError("-o: '" + directory + "' is not a folder");
    }
    std::vector<std::string> outputs;
    std::map<std::string, std::string> writtenBy;
    for (const std::string& in : inputs) {
        // A path that ends in a slash has an empty file name and is refused below.
        std::filesystem::path name = std::filesystem::path(in).filename();
        if (name.empty()) {
            throw program::UsageError("-o: '" + in + "' names no file");
        }
        if (!type.empty()) {
            name.replace_extension(type);
        }
        const std::string out = (std::filesystem::path(directory) / name).string();
        // emplace keeps the earlier entry, so `at` still names the first input: a/x.wav and
        // b/x.wav clash, and so do x.wav and x.flac once `type` gives both one extension.
        if (const auto [at, added] = writtenBy.emplace(out, in); !added) {
            throw program::UsageError("-o: '" + at->second + "' and '" + in +
                                      "' would both write '" + out + "'");
        }
        outputs.push_back(out);
    }
    return outputs;
}

void shapeBatch(const ShapeSettings& settings, const std::vector<std::string>& inputs,
                const std::vector<std::string>& outputs, int32_t jobs,
                const program::ProgramOptions& program,
                chain::MakeOversamplerEntry* makeOversampler) {
    ShapeSettings each = settings;
    each.progress = false; // bars of files side by side would overwrite each other
    const size_t threads =
        std::min(inputs.size(), static_cast<size_t>(jobs > 0 ? jobs : coresAvailable()));
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    const auto work = [&] {
        // fetch_add hands each index to one thread only, so no file is shaped twice, and a thread
        // that finishes early takes the next one.
        for (size_t k; (k = next.fetch_add(1)) < inputs.size();) {
            try {
                shapeFile(each, inputs[k], outputs[k], program, makeOversampler);
                program::detail(program, "shaped '" + inputs[k] + "' into '" + outputs[k] + "'");
            } catch (const std::exception& error) {
                // Caught inside the loop, so the thread goes on to its next file; an exception
                // leaving a thread would end the program.
                failed.fetch_add(1);
                program::writeLines(std::cerr, "kerrow: " + std::string(error.what()) + "\n");
            }
        }
    };
    std::vector<std::jthread> pool;
    // Starts from 1 because the calling thread does a share of the work itself.
    for (size_t t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    // Destroying the jthreads joins them, so the count of failures is final before it is read.
    pool.clear();
    if (failed > 0) {
        throw program::ProgramError(std::to_string(failed.load()) + " of " +
                                    std::to_string(inputs.size()) + " files could not be shaped");
    }
}

} // namespace kerrow::cli
