// Standard error captured: from construction to finish(), descriptor 2 (and so stderr, and
// any child forked meanwhile) writes into a temporary file, whose text finish() returns. A
// capture left without finish() (a failed assertion) gives descriptor 2 back all the same.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

class StderrCapture {
   public:
    StderrCapture() {
        std::fflush(stderr);
        file_  = std::tmpfile();
        saved_ = dup(2);
        if (file_ != nullptr) {
            dup2(fileno(file_), 2);
        }
    }

    ~StderrCapture() {
        finish();
    }

    StderrCapture(const StderrCapture&)            = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Descriptor 2 back as it was; what was written to it meanwhile.
    std::string finish() {
        std::string text;
        if (saved_ < 0) {
            return text;
        }
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        if (file_ == nullptr) {
            return text;
        }
        std::rewind(file_);
        int c;
        while ((c = std::fgetc(file_)) != EOF) {
            text += static_cast<char>(c);
        }
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

   private:
    FILE* file_ = nullptr;
    int saved_  = -1;
};
