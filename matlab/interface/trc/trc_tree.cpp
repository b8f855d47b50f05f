/*
 * Releases the heap data behind a parsed TRC file: values, the group tree and the service list.
 * The tree walk goes depth first and, when asked, passes variables to a file-local helper that
 * relies on the value routine for their contents. Everything goes back through std::free, so
 * whatever builds these structures must use the C heap.
 */
#include "trc_tree.h"

#include <cstdlib>

void trc_free_value(TrcValue* value) {
    if (!value)
        return;
    if (value->kind == TrcValueText) {
        std::free(value->text);
    } else if (value->kind == TrcValueMatrix && value->matrix.elements) {
        // A matrix of 3 rows and 4 columns gives 12 elements, each freed recursively because it
        // may itself hold text or another matrix.
        const long n = static_cast<long>(value->matrix.rows) * value->matrix.columns;
        for (long i = 0; i < n; ++i)
            trc_free_value(&value->matrix.elements[i]);
        std::free(value->matrix.elements);
    }
    // The struct itself stays with its owner; with the kind reset, a second call finds nothing to
    // free.
    value->kind = TrcValueNone;
    value->real = 0;
}

namespace {

void free_variable(TrcVariableNode* v) {
    std::free(v->desc);
    trc_free_value(&v->default_value);
    trc_free_value(&v->value);
    trc_free_value(&v->range_min);
    trc_free_value(&v->range_max);
    trc_free_value(&v->scale);
    trc_free_value(&v->scaleback);
    if (v->dims) {
        for (int i = 0; i < v->dim_count; ++i)
            std::free(v->dims[i]);
        std::free(v->dims);
    }
    std::free(v);
}

} // namespace

void trc_free_tree(TrcGroupNode* tree, std::int32_t free_variables) {
    if (!tree)
        return;
    for (int i = 0; i < tree->child_count; ++i)
        trc_free_tree(tree->children[i], free_variables);
    // Any value other than 1 leaves the variable nodes and their pointer array allocated, so a
    // caller that wants them must hold its own pointers beforehand.
    if (free_variables == 1) {
        for (int i = 0; i < tree->variable_count; ++i)
            free_variable(tree->variables[i]);
        std::free(tree->variables);
    }
    std::free(tree->desc);
    std::free(tree->block);
    std::free(tree->init);
    std::free(tree->children);
    std::free(tree);
}

void trc_free_services(TrcServiceList* services) {
    if (!services)
        return;
    for (int i = 0; i < services->entry_count; ++i) {
        TrcServiceEntry* e = services->entries[i];
        if (!e)
            continue;
        std::free(e->alias);
        std::free(e->unit);
        std::free(e);
    }
    std::free(services->entries);
    std::free(services->application);
    std::free(services->genname);
    std::free(services->genversion);
    std::free(services->gendate);
    std::free(services->description);
    std::free(services->author);
    std::free(services->model);
    std::free(services->modelid);
    std::free(services);
}
