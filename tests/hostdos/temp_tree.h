// A temporary host folder for a test, removed with everything in it when the
// test ends, and small helpers to fill it.
#pragma once

#include <string>

class TempTree {
   public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    // root + "/" + relative
    std::string path(const std::string& relative) const;
    // Writes a file of the given bytes, making the folders above it.
    void write(const std::string& relative, const std::string& bytes = "") const;
    void make_folder(const std::string& relative) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

   private:
    std::string root_;
};
